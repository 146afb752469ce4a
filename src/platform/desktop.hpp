#pragma once
// The window system: top-level windows, their titles, owners, geometry and state, and three
// ways of taking a window's picture. On Linux this is an X11 display; tests use FakeDesktop.
//
// Every call takes a fresh look at the window system and may run on any thread; calls are
// serialised inside one Desktop. A window that is gone, or a display that cannot be reached,
// never fails a call as an exception: queries give their documented empty value and the
// picture calls give an error text in the window system's own words.

#include <compare>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace mercavo::platform {

// An opaque window handle (the X window id on Linux). The zero value means "no window".
enum class WindowHandle : std::uint64_t {};
inline constexpr WindowHandle kNoWindow{};

// A rectangle in screen (root window) pixels.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Pixels as the window system returned them: four bytes each (blue, green, red, alpha), rows
// top-down without gaps. The alpha byte carries no meaning.
struct WindowPixels {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Every top-level window, visible or not, topmost first (the stacking order). Empty when the
  // display cannot be reached.
  virtual std::vector<WindowHandle> top_level_windows() = 0;

  // The window's title as the window system stores it, in UTF-8 that may hold invalid
  // sequences (callers decode it). "" when the window has no title or is gone.
  virtual std::string window_title(WindowHandle window) = 0;

  // The identifier of the process that owns the window; 0 when it cannot be told.
  virtual std::uint32_t window_pid(WindowHandle window) = 0;

  // True when the window is shown or minimised (a minimised window still counts as visible, as
  // the program's callers expect); false when it is hidden (withdrawn) or gone.
  virtual bool is_visible(WindowHandle window) = 0;

  // True when the window is minimised (iconified). False when not, or gone.
  virtual bool is_minimized(WindowHandle window) = 0;

  // The visible frame of the window in screen pixels, without invisible borders or shadows.
  // An error text when the window is gone.
  virtual std::expected<ScreenRect, std::string> frame_bounds(WindowHandle window) = 0;

  // The whole window rectangle in screen pixels (everything the window system draws for it).
  // An error text when the window is gone.
  virtual std::expected<ScreenRect, std::string> window_rect(WindowHandle window) = 0;

  // Dots per inch of the screen that shows the window; 0 when it cannot be told.
  virtual std::uint32_t window_dpi(WindowHandle window) = 0;

  // The topmost shown top-level window that contains the screen point, or kNoWindow.
  virtual WindowHandle window_at(std::int32_t x, std::int32_t y) = 0;

  // The window this one belongs to (a dialog's main window), or kNoWindow.
  virtual WindowHandle window_owner(WindowHandle window) = 0;

  // The window that has the user's attention, or kNoWindow when none or unknown.
  virtual WindowHandle foreground_window() = 0;

  // "printwindow": the window's own contents at its window_rect size, even where other windows
  // cover it. An error text in the window system's words on failure.
  virtual std::expected<WindowPixels, std::string> capture_window_contents(WindowHandle window) = 0;

  // "screen": what the screen shows in `area` (other windows over it included). Parts of the
  // area outside the screen come out black. An error text on failure.
  virtual std::expected<WindowPixels, std::string> capture_screen_area(ScreenRect area) = 0;

  // "wgc": a frame from the system's own window-capture service. Where the system has none, the
  // error text says so.
  virtual std::expected<WindowPixels, std::string> capture_window_frame(WindowHandle window) = 0;
};

// The X display named by the DISPLAY environment variable, opened on first use.
Desktop& system_desktop();

// A desktop on the named X display (for instance ":5"), opened on first use; for tests and
// benchmarks that run their own X server.
std::unique_ptr<Desktop> open_x11_desktop(std::string display_name);

}  // namespace mercavo::platform
