#pragma once
// A desktop scripted by the test: z-ordered windows whose every field the test may change
// between calls (or from the call hook, in the middle of a sequence of calls), and per-method
// picture results with an error text, a delay on the test's clock, and pixels.

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace mercavo::platform {

struct FakeWindow {
  WindowHandle handle = kNoWindow;
  std::string title;  // bytes as the window system would hand them over
  std::uint32_t pid = 0;
  bool visible = true;
  bool minimized = false;
  ScreenRect frame;                 // frame_bounds
  std::optional<ScreenRect> whole;  // window_rect; the frame when absent
  std::uint32_t dpi = 96;
  WindowHandle owner = kNoWindow;
  std::array<std::uint8_t, 3> colour{255, 255, 255};  // blue, green, red of its drawn pixels
};

// What one capture method does. By default it succeeds with the drawn pixels.
struct FakeCaptureScript {
  std::optional<std::string> error;    // fail with this text
  std::chrono::milliseconds delay{0};  // time it takes on the clock given to the fake
  std::optional<WindowPixels> pixels;  // return exactly these

  static FakeCaptureScript failing(std::string text, std::chrono::milliseconds delay = {}) {
    FakeCaptureScript s;
    s.error = std::move(text);
    s.delay = delay;
    return s;
  }
  static FakeCaptureScript returning(WindowPixels pixels) {
    FakeCaptureScript s;
    s.pixels = std::move(pixels);
    return s;
  }
  static FakeCaptureScript taking(std::chrono::milliseconds delay) {
    FakeCaptureScript s;
    s.delay = delay;
    return s;
  }
};

class FakeDesktop final : public Desktop {
 public:
  // `clock` runs the scripted delays; without one, delays are ignored.
  explicit FakeDesktop(Clock* clock = nullptr) : clock_(clock) {}

  // The windows, topmost first.
  void set_windows(std::vector<FakeWindow> topmost_first);
  // Changes one window in place; does nothing when it is not there.
  void update(WindowHandle handle, const std::function<void(FakeWindow&)>& change);
  void remove(WindowHandle handle);
  void set_foreground(WindowHandle handle);
  // The script of one method: "printwindow", "screen" or "wgc".
  void script_capture(const std::string& method, FakeCaptureScript script);
  // Called at the start of every call with the call's name (outside the fake's lock), so a
  // test can change the desktop in the middle of an operation.
  void on_call(std::function<void(std::string_view call)> hook);
  // The names of the calls made so far, in order.
  std::vector<std::string> calls();

  // A picture of the window's colour with a darker band across its middle third, so that it
  // passes a one-colour test.
  static WindowPixels drawn_pixels(const FakeWindow& window, ScreenRect size);

  std::vector<WindowHandle> top_level_windows() override;
  std::string window_title(WindowHandle window) override;
  std::uint32_t window_pid(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  bool is_minimized(WindowHandle window) override;
  std::expected<ScreenRect, std::string> frame_bounds(WindowHandle window) override;
  std::expected<ScreenRect, std::string> window_rect(WindowHandle window) override;
  std::uint32_t window_dpi(WindowHandle window) override;
  WindowHandle window_at(std::int32_t x, std::int32_t y) override;
  WindowHandle window_owner(WindowHandle window) override;
  WindowHandle foreground_window() override;
  std::expected<WindowPixels, std::string> capture_window_contents(WindowHandle window) override;
  std::expected<WindowPixels, std::string> capture_screen_area(ScreenRect area) override;
  std::expected<WindowPixels, std::string> capture_window_frame(WindowHandle window) override;

  // The text the fake gives for a window that is not there.
  static constexpr std::string_view kGoneText = "BadWindow (invalid Window parameter)";

 private:
  void enter(std::string_view call);
  const FakeWindow* find(WindowHandle handle) const;  // mutex held
  std::optional<std::expected<WindowPixels, std::string>> run_script(const std::string& method);

  Clock* clock_;
  std::mutex mutex_;
  std::vector<FakeWindow> windows_;
  WindowHandle foreground_ = kNoWindow;
  std::map<std::string, FakeCaptureScript> scripts_;
  std::function<void(std::string_view)> hook_;
  std::vector<std::string> calls_;
};

}  // namespace mercavo::platform
