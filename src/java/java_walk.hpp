#pragma once
// The walk of a Java window's accessibility tree that turns its visible texts into positioned
// words. Runs on the "jab-worker" thread, the only one that calls the bridge.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/java_bridge.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// Bounds of one walk: deepest depth visited, nodes visited, children looked at per node, and
// characters taken from a node's text interface.
inline constexpr int kJavaWalkMaxDepth = 18;
inline constexpr int kJavaWalkMaxNodes = 1500;
inline constexpr int kJavaWalkMaxChildren = 400;
inline constexpr int kJavaTextRangeUnits = 512;

// True when the states text contains "showing" or "visible" (exact, case-sensitive substrings).
bool java_states_contain(std::string_view states);

// Appends one item per word of each non-empty line of `text`, laid out over the node's box:
// lines share the height by pitch, words share the width by their length in characters.
void append_node_words(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::vector<TextItem>& out);

// Visits `node` at `depth` and its descendants within the walk's bounds, appending their words
// to `out`. `visited` is shared by the whole walk. Releases every child it obtains; the caller
// keeps and releases `node`.
void walk_java_tree(platform::JavaBridge& bridge, std::int32_t vm, platform::JavaObject node,
                    int depth, int& visited, std::vector<TextItem>& out);

}  // namespace mercavo
