/*
 * Picks the point-of-sale window from a listed set of windows by searching lower-cased titles, and
 * then lower-cased executable names, for name patterns. It then inspects the desktop around the
 * chosen window. The process list is fetched through a callback, at most once per search. Overlay
 * detection walks the top-level windows again, keeps those of the same known process or owned by
 * the POS window, and tests their rectangles against the POS rectangle using 64-bit edges.
 */
#include "capture/pos_window_finding.hpp"

#include "base/text.hpp"

namespace mercavo {
namespace {

constexpr std::string_view kTitlePrefix = "title:";

bool contains_any(const std::string& text, const std::vector<std::string>& patterns) {
  for (const auto& pattern : patterns) {
    if (text.find(pattern) != std::string::npos) return true;
  }
  return false;
}

// Edges of a window rectangle, in 64 bits so that no sum of a position and a size overflows.
struct Edges {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

Edges edges_of(const platform::ScreenRect& r) {
  // Right and bottom are widened to 64 bits before adding, so a large position plus a size cannot
  // wrap.
  return {r.left, r.top, std::int64_t{r.left} + r.width, std::int64_t{r.top} + r.height};
}

bool intersects_strictly(const Edges& a, const Edges& b) {
  // Shared edges do not count: a window ending at x = 100 and one starting at x = 100 do not
  // intersect.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

std::string program_display_name(std::string_view program) {
  if (program == "sicar") return "SICAR";
  if (program == "eleventa") return "eleventa";
  if (program == "abarrotes") return "Abarrotes PDV";
  if (program == "mybusiness") return "MyBusiness POS";
  // The rest of a "title:" key is shown with its case as given.
  if (program.starts_with(kTitlePrefix)) return std::string(program.substr(kTitlePrefix.size()));
  return "El programa";
}

std::vector<std::string> window_name_patterns(std::string_view program) {
  // Only a title pattern is lower-cased here; known keys take their patterns from
  // program_process_patterns.
  if (program.starts_with(kTitlePrefix)) return {to_lower(program.substr(kTitlePrefix.size()))};
  return program_process_patterns(program);
}

std::optional<WindowEntry> match_pos_window(platform::Desktop& desktop,
                                            const std::vector<WindowEntry>& windows,
                                            const std::vector<ProcessEntry>& processes,
                                            const std::vector<std::string>& patterns) {
  // The callback returns the given list, so it is copied only if some window's title does not
  // match.
  return match_pos_window(
      desktop, windows, [&] { return processes; }, patterns);
}

std::optional<WindowEntry> match_pos_window(platform::Desktop& desktop,
                                            const std::vector<WindowEntry>& windows,
                                            const std::function<std::vector<ProcessEntry>()>& list,
                                            const std::vector<std::string>& patterns) {
  // With no patterns nothing can match, and the process list is never requested.
  if (patterns.empty()) return std::nullopt;
  std::optional<std::vector<ProcessEntry>> processes;
  for (const auto& window : windows) {
    // This test searches the raw title with case intact, unlike the pattern search below.
    if (window.title.find(kOwnWindowTitle) != std::string::npos) continue;
    if (contains_any(to_lower(window.title), patterns)) return window;
    // Fetched at the first window whose title does not match, then reused for every later window.
    if (!processes) processes = list();
    // Stays empty when no listed process has the window's identifier.
    std::string exe;
    for (const auto& process : *processes) {
      if (process.pid == window.pid) {
        exe = process.exe;
        break;
      }
    }
    if (contains_any(to_lower(exe), patterns) &&
        desktop.window_owner(window.hwnd) == platform::kNoWindow) {
      return window;
    }
  }
  return std::nullopt;
}

bool pos_window_in_front(platform::Desktop& desktop, const WindowEntry& pos) {
  const WindowHandle front = desktop.foreground_window();
  if (front == platform::kNoWindow) return false;
  if (front == pos.hwnd) return true;
  const std::uint32_t pid = desktop.window_pid(front);
  // An identifier of 0 means unknown, so it never counts as the POS window's process.
  return pid != 0 && pid == pos.pid;
}

std::vector<std::string> find_overlay_titles(platform::Desktop& desktop, const WindowEntry& pos) {
  std::vector<std::string> titles;
  // Without the POS window's rectangle nothing can be said to lie over it.
  auto pos_rect = desktop.window_rect(pos.hwnd);
  if (!pos_rect) return titles;
  const Edges pos_edges = edges_of(*pos_rect);

  std::vector<WindowEntry> all;
  for (WindowHandle window : desktop.top_level_windows()) {
    collect_window_title_pid(desktop, window, all);
  }
  for (const auto& other : all) {
    if (other.hwnd == pos.hwnd) continue;
    if (!desktop.is_visible(other.hwnd) || desktop.is_minimized(other.hwnd)) continue;
    // A process identifier of 0 means the window system could not tell the owner: two such
    // windows are not thereby of the same program.
    const bool same_process = pos.pid != 0 && other.pid == pos.pid;
    if (!same_process && desktop.window_owner(other.hwnd) != pos.hwnd) continue;
    auto rect = desktop.window_rect(other.hwnd);
    // Windows smaller than 120 × 60 pixels are skipped and are not listed as overlays.
    if (!rect || rect->width < 120 || rect->height < 60) continue;
    if (!intersects_strictly(edges_of(*rect), pos_edges)) continue;
    titles.push_back(is_blank(other.title) ? std::string("(sin título)") : other.title);
  }
  return titles;
}

}  // namespace mercavo
