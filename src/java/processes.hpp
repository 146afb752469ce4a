#pragma once
// Finding a point-of-sale program among the running programs: the name patterns of the
// programs known by name, the process list, the visible titled top-level windows, and the
// executable path of one process. Nothing here keeps state; each call takes a fresh look.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/processes.hpp"

namespace mercavo {

using platform::WindowHandle;

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string exe;  // the executable's file name without folder, valid UTF-8
  friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

struct WindowEntry {
  WindowHandle hwnd = platform::kNoWindow;
  std::uint32_t pid = 0;
  std::string title;  // valid UTF-8
  friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// The lower-case name patterns of a program key ("sicar", "eleventa", "abarrotes",
// "mybusiness"); the key is compared byte for byte, any other key gives none. Callers lower-case
// a title or executable name and look for any pattern inside it.
std::vector<std::string> program_process_patterns(std::string_view program);

// Every process of one snapshot, in snapshot order, the caller's own included. Never fails.
std::vector<ProcessEntry> list_processes(platform::Processes& processes);
std::vector<ProcessEntry> list_processes();

// Every top-level window that is visible and has a non-empty title, topmost first, the
// caller's own included. Never fails.
std::vector<WindowEntry> list_visible_windows(platform::Desktop& desktop);
std::vector<WindowEntry> list_visible_windows();

// The full path of the process's executable, or the error text ("OpenProcess: ..." for a process
// that cannot be opened, "QueryFullProcessImageName: ..." when its path cannot be told).
std::expected<std::string, std::string> get_process_image_path(platform::Processes& processes,
                                                               std::uint32_t pid);
std::expected<std::string, std::string> get_process_image_path(std::uint32_t pid);

// The per-window step of a scan of all top-level windows, visible or not: appends the window
// with its process and its title (at most 255 UTF-16 units, possibly empty) to `out`. Always
// returns true (go on with the next window).
bool collect_window_title_pid(platform::Desktop& desktop, WindowHandle window,
                              std::vector<WindowEntry>& out);

}  // namespace mercavo
