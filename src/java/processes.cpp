/*
 * Lists processes and visible titled windows through the platform interfaces and decodes their
 * system text with decode_system_text. Each overload without a platform argument uses the system's
 * own Processes or Desktop.
 */
#include "java/processes.hpp"

#include "java/window_text.hpp"

namespace mercavo {

// Known program names map to the lowercase name fragments of their processes; any other name gives
// an empty list.
std::vector<std::string> program_process_patterns(std::string_view program) {
  if (program == "sicar") return {"sicar"};
  if (program == "eleventa") return {"eleventa"};
  if (program == "abarrotes") return {"abarrotes", "pdv"};
  if (program == "mybusiness") return {"mybusiness", "my business"};
  return {};
}

std::vector<ProcessEntry> list_processes(platform::Processes& processes) {
  std::vector<ProcessEntry> out;
  for (auto& p : processes.list_processes()) {
    out.push_back({p.pid, decode_system_text(p.exe_name)});
  }
  return out;
}

std::vector<ProcessEntry> list_processes() {
  return list_processes(platform::system_processes());
}

std::vector<WindowEntry> list_visible_windows(platform::Desktop& desktop) {
  std::vector<WindowEntry> out;
  for (WindowHandle window : desktop.top_level_windows()) {
    if (!desktop.is_visible(window)) continue;
    std::string title = decode_system_text(desktop.window_title(window));
    // Windows whose decoded title is empty are left out.
    if (title.empty()) continue;
    out.push_back({window, desktop.window_pid(window), std::move(title)});
  }
  return out;
}

std::vector<WindowEntry> list_visible_windows() {
  return list_visible_windows(platform::system_desktop());
}

std::expected<std::string, std::string> get_process_image_path(platform::Processes& processes,
                                                               std::uint32_t pid) {
  auto path = processes.image_path(pid);
  // The error text is decoded just like a path.
  if (!path) return std::unexpected(decode_system_text(path.error()));
  return decode_system_text(*path);
}

std::expected<std::string, std::string> get_process_image_path(std::uint32_t pid) {
  return get_process_image_path(platform::system_processes(), pid);
}

bool collect_window_title_pid(platform::Desktop& desktop, WindowHandle window,
                              std::vector<WindowEntry>& out) {
  // Unlike list_visible_windows, this keeps hidden windows and empty titles, cuts the title with a
  // limit of 255, and always returns true.
  std::string title = decode_system_text_limited(desktop.window_title(window), 255);
  out.push_back({window, desktop.window_pid(window), std::move(title)});
  return true;
}

}  // namespace mercavo
