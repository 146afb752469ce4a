#pragma once
// Finding the point-of-sale window among the desktop's windows, and what lies around it: whether
// it has the user's attention and which windows of its program lie over it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "java/processes.hpp"
#include "platform/desktop.hpp"

namespace mercavo {

// How messages name the program: "SICAR", "eleventa", "Abarrotes PDV", "MyBusiness POS", the
// text after "title:", or "El programa" for any other key. Keys compare byte for byte.
std::string program_display_name(std::string_view program);

// The title of the program's own window, which is never taken for the POS window.
inline constexpr std::string_view kOwnWindowTitle = "Mercavo Connector";

// The lower-case name patterns a window's title or its process's executable name is searched
// for: the lower-cased rest of a "title:" key (possibly empty, which every text contains), else
// the patterns of the programs known by name.
std::vector<std::string> window_name_patterns(std::string_view program);

// The first listed window whose lower-case title, or else the lower-case executable name of its
// process (the first listed process with its identifier), contains a pattern. The program's own
// windows ("Mercavo Connector" in the title) are never chosen. A window that belongs to another
// window (a dialog) is not chosen through the executable's name alone: the program's dialogs lie
// over its sale window and must show up as windows over it, not stand in for it.
std::optional<WindowEntry> match_pos_window(platform::Desktop& desktop,
                                            const std::vector<WindowEntry>& windows,
                                            const std::vector<ProcessEntry>& processes,
                                            const std::vector<std::string>& patterns);

// The same, with the processes listed by `list` only when a window's title does not settle it,
// and then once: a POS window found by its title costs no walk over every process.
std::optional<WindowEntry> match_pos_window(platform::Desktop& desktop,
                                            const std::vector<WindowEntry>& windows,
                                            const std::function<std::vector<ProcessEntry>()>& list,
                                            const std::vector<std::string>& patterns);

// True when the foreground window is the POS window or belongs to its (known) process.
bool pos_window_in_front(platform::Desktop& desktop, const WindowEntry& pos);

// The titles of the windows lying over the POS window: shown, not minimised, of its process or
// owned by it, at least 120 × 60 pixels, and strictly intersecting it. A blank title is listed as
// "(sin título)". In enumeration order.
std::vector<std::string> find_overlay_titles(platform::Desktop& desktop, const WindowEntry& pos);

}  // namespace mercavo
