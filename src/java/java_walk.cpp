/*
 * Walks a Java accessibility tree depth-first and turns the text of visible nodes into positioned
 * TextItem words. walk_java_tree reads each node's context info and prunes subtrees below depth 2
 * whose states are neither showing nor visible. It takes the node's name or, failing that, its
 * text interface contents, and passes them to append_node_words for leaves and nodes with text
 * roles. It then recurses into the children within fixed bounds, and one visited counter is shared
 * by the whole walk. append_node_words spreads lines and words evenly over the node's box by
 * character counts.
 */
#include "java/java_walk.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "base/text.hpp"
#include "java/wide_text.hpp"

namespace mercavo {
namespace {

// Roles of nodes with children that still give words of their own.
bool is_text_role(std::string_view role) {
  // Roles are compared exactly, case-sensitive, against the en_US role text.
  return role == "text" || role == "label" || role == "table cell" || role == "push button" ||
         role == "column header";
}

// The node's text interface contents, at most kJavaTextRangeUnits units; "" when unavailable.
std::string read_text_interface(platform::JavaBridge& bridge, std::int32_t vm,
                                platform::JavaObject node) {
  platform::AccessibleTextInfo info{};
  if (!bridge.get_accessible_text_info(vm, node, info, 0, 0) || info.charCount <= 0) return {};
  // end is an inclusive index. A charCount of 1000 gives end 511, that is, 512 units.
  const std::int32_t end = std::min(info.charCount - 1, kJavaTextRangeUnits - 1);
  // One spare unit past the length the bridge is told, in case it terminates a full buffer.
  std::array<char16_t, kJavaTextRangeUnits + 1> buffer{};
  // The buffer is zeroed and one unit longer than the length passed, so its last unit stays 0.
  if (!bridge.get_accessible_text_range(vm, node, 0, end, buffer.data(),
                                        static_cast<std::int16_t>(kJavaTextRangeUnits))) {
    return {};
  }
  return wide_buffer_to_string(buffer.data(), kJavaTextRangeUnits);
}

// The non-empty lines of `text`, trimmed; "\r\n" and "\n" end a line.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CR is removed only before an LF; a CR in the last piece stays until it is trimmed.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

bool java_states_contain(std::string_view states) {
  return states.find("showing") != std::string_view::npos ||
         states.find("visible") != std::string_view::npos;
}

void append_node_words(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::vector<TextItem>& out) {
  const std::vector<std::string_view> lines = text_lines(text);
  if (lines.empty()) return;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float fwidth = static_cast<float>(width);
  const float fheight = static_cast<float>(height);
  // Lines share the height but are never closer than 8 apart. A height of 60 with 3 lines gives a
  // pitch of 20; a height of 10 with 3 lines gives 8, so the lines run past the box.
  const float pitch = std::max(fheight / static_cast<float>(lines.size()), 8.0f);
  const float line_height = std::min(pitch, 20.0f);
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const float line_y = fy + static_cast<float>(j) * pitch;
    const std::vector<std::string_view> words = split_words(lines[j]);
    std::vector<std::size_t> lengths;
    std::size_t total = 0;
    for (std::string_view word : words) {
      lengths.push_back(count_code_points(word));
      // Each word counts its code points plus one for the space after it: "ab cde" gives a total
      // of 3 + 4 = 7.
      total += lengths.back() + 1;
    }
    const float ftotal = static_cast<float>(std::max<std::size_t>(total, 1));
    // The gap is one character's share of the width, capped at 6.
    const float gap = std::min(fwidth / ftotal, 6.0f);
    float word_x = fx;
    for (std::size_t k = 0; k < words.size(); ++k) {
      // For example, with a width of 70 and a total of 7, "ab" is 20 wide and "cde" is 30,
      // starting at x + 20 + 6. No word is narrower than 4.
      const float w = std::max(static_cast<float>(lengths[k]) / ftotal * fwidth, 4.0f);
      out.push_back(TextItem{std::string(words[k]), word_x, line_y, w, line_height});
      word_x = word_x + w + gap;
    }
  }
}

void walk_java_tree(platform::JavaBridge& bridge, std::int32_t vm, platform::JavaObject node,
                    int depth, int& visited, std::vector<TextItem>& out) {
  // Both bounds are checked before the node counts as visited.
  if (depth > kJavaWalkMaxDepth || visited >= kJavaWalkMaxNodes) return;
  ++visited;  // a node counts once visited, whatever it gives

  // Some 6 KiB: kept off the stack, which holds one per level of the walk.
  auto info = std::make_unique<platform::AccessibleContextInfo>();
  // When the info cannot be read, neither this node nor its subtree gives words.
  if (!bridge.get_accessible_context_info(vm, node, *info)) return;

  const std::string states = wide_buffer_to_string(info->states_en_US, platform::kBridgeShortText);
  // Depths 0 and 1 are always walked, and an empty states text is treated as visible.
  if (depth >= 2 && !states.empty() && !java_states_contain(states)) return;

  // A node with no area gives no words, but its children are still walked.
  if (info->width > 0 && info->height > 0) {
    std::string text = wide_buffer_to_string(info->name, platform::kBridgeLongText);
    if (text.empty() && info->accessibleText != 0 && bridge.has_text_entry_points()) {
      text = read_text_interface(bridge, vm, node);
    }
    const std::string role = wide_buffer_to_string(info->role_en_US, platform::kBridgeShortText);
    // Nodes with children give words only when their role is a text role.
    if (info->childrenCount == 0 || is_text_role(role)) {
      append_node_words(text, info->x, info->y, info->width, info->height, out);
    }
  }

  // A negative child count is treated as 0, and the count is capped at kJavaWalkMaxChildren.
  const std::int32_t children = std::min(std::max(info->childrenCount, 0), kJavaWalkMaxChildren);
  for (std::int32_t i = 0; i < children && visited < kJavaWalkMaxNodes; ++i) {
    const platform::JavaObject child = bridge.get_accessible_child_from_context(vm, node, i);
    if (child == 0) continue;
    walk_java_tree(bridge, vm, child, depth + 1, visited, out);
    // Each child is released after its whole subtree has been walked.
    bridge.release_java_object(vm, child);
  }
}

}  // namespace mercavo
