/*
 * Implements the scripted desktop. Each query first logs its name through enter, which may run the
 * test's hook. It then locks the window list and answers from the matching FakeWindow; a missing
 * window gives zero, false, kNoWindow or the kGoneText error. Capture methods first look for a
 * script under their method name, which may sleep on the clock, fail, or return fixed pixels;
 * otherwise they build pixels from window colours through drawn_pixels. The list is kept topmost
 * first, and window_at and capture_screen_area depend on that order for stacking.
 */
#include "platform/fake/fake_desktop.hpp"

#include <algorithm>

namespace mercavo::platform {

// Replaces the whole list at once; index 0 is the topmost window.
void FakeDesktop::set_windows(std::vector<FakeWindow> topmost_first) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(topmost_first);
}

// `change` runs with the mutex held, so it must not call other methods of this fake, which would
// lock the same mutex again. Every window carrying the handle is changed, not only the first.
void FakeDesktop::update(WindowHandle handle, const std::function<void(FakeWindow&)>& change) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_) {
    if (w.handle == handle) change(w);
  }
}

// foreground_ is left as it was, so foreground_window can still return a handle removed here.
void FakeDesktop::remove(WindowHandle handle) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const FakeWindow& w) { return w.handle == handle; });
}

void FakeDesktop::set_foreground(WindowHandle handle) {
  std::lock_guard lock(mutex_);
  foreground_ = handle;
}

// A later script for the same method replaces the earlier one, and a script stays in force for
// every following call.
void FakeDesktop::script_capture(const std::string& method, FakeCaptureScript script) {
  std::lock_guard lock(mutex_);
  scripts_[method] = std::move(script);
}

void FakeDesktop::on_call(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<std::string> FakeDesktop::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Negative sizes clamp to zero and give an empty buffer. With height 9 the band covers rows 3 to 5
// (y >= 3 and y < 6), where each channel is divided by 4, so 200 becomes 50; alpha is always 255.
WindowPixels FakeDesktop::drawn_pixels(const FakeWindow& window, ScreenRect size) {
  WindowPixels out;
  out.width = static_cast<std::uint32_t>(std::max(size.width, 0));
  out.height = static_cast<std::uint32_t>(std::max(size.height, 0));
  out.bgra.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const bool band = y >= out.height / 3 && y < 2 * out.height / 3;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint8_t* px = &out.bgra[(std::size_t{y} * out.width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        px[c] = band ? static_cast<std::uint8_t>(window.colour[c] / 4) : window.colour[c];
      }
      px[3] = 255;
    }
  }
  return out;
}

// The hook is copied under the lock and called after it is released, so a hook may call
// set_windows or update without deadlocking. The call is logged before the hook runs.
void FakeDesktop::enter(std::string_view call) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
    hook = hook_;
  }
  if (hook) hook(call);
}

// The pointer goes into windows_ and stays valid only while the mutex is held and the list is
// unchanged; the first match wins.
const FakeWindow* FakeDesktop::find(WindowHandle handle) const {
  for (const auto& w : windows_) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

// enter takes the mutex itself, so it must run before the lock here, as in every query below.
std::vector<WindowHandle> FakeDesktop::top_level_windows() {
  enter("top_level_windows");
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> out;
  for (const auto& w : windows_) out.push_back(w.handle);
  return out;
}

std::string FakeDesktop::window_title(WindowHandle window) {
  enter("window_title");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  return w != nullptr ? w->title : std::string();
}

std::uint32_t FakeDesktop::window_pid(WindowHandle window) {
  enter("window_pid");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  return w != nullptr ? w->pid : 0;
}

bool FakeDesktop::is_visible(WindowHandle window) {
  enter("is_visible");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  return w != nullptr && w->visible;
}

bool FakeDesktop::is_minimized(WindowHandle window) {
  enter("is_minimized");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  return w != nullptr && w->minimized;
}

std::expected<ScreenRect, std::string> FakeDesktop::frame_bounds(WindowHandle window) {
  enter("frame_bounds");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  if (w == nullptr) return std::unexpected(std::string(kGoneText));
  return w->frame;
}

std::expected<ScreenRect, std::string> FakeDesktop::window_rect(WindowHandle window) {
  enter("window_rect");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  if (w == nullptr) return std::unexpected(std::string(kGoneText));
  return w->whole.value_or(w->frame);
}

std::uint32_t FakeDesktop::window_dpi(WindowHandle window) {
  enter("window_dpi");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  return w != nullptr ? w->dpi : 0;
}

// The test is half open: a window with left 10 and width 5 covers x 10 to 14, so x 15 misses it.
// Hidden and minimized windows are skipped, and the first hit in topmost-first order wins.
WindowHandle FakeDesktop::window_at(std::int32_t x, std::int32_t y) {
  enter("window_at");
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    if (!w.visible || w.minimized) continue;
    const ScreenRect r = w.whole.value_or(w.frame);
    if (x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height) return w.handle;
  }
  return kNoWindow;
}

WindowHandle FakeDesktop::window_owner(WindowHandle window) {
  enter("window_owner");
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  return w != nullptr ? w->owner : kNoWindow;
}

WindowHandle FakeDesktop::foreground_window() {
  enter("foreground_window");
  std::lock_guard lock(mutex_);
  return foreground_;
}

// The script is copied under the lock and the delay is slept without it. An error beats pixels. A
// script with only a delay returns none after sleeping, so the caller goes on to the drawn pixels.
std::optional<std::expected<WindowPixels, std::string>> FakeDesktop::run_script(
    const std::string& method) {
  FakeCaptureScript script;
  {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(method);
    if (it == scripts_.end()) return std::nullopt;
    script = it->second;
  }
  if (script.delay.count() > 0 && clock_ != nullptr) clock_->sleep_for(script.delay);
  if (script.error) return std::unexpected(*script.error);
  if (script.pixels) return *script.pixels;
  return std::nullopt;
}

std::expected<WindowPixels, std::string> FakeDesktop::capture_window_contents(WindowHandle window) {
  enter("capture_window_contents");
  if (auto scripted = run_script("printwindow")) return *scripted;
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  if (w == nullptr) return std::unexpected(std::string(kGoneText));
  // Sized by window_rect's rectangle, the whole rect when set, otherwise the frame.
  return drawn_pixels(*w, w->whole.value_or(w->frame));
}

std::expected<WindowPixels, std::string> FakeDesktop::capture_screen_area(ScreenRect area) {
  enter("capture_screen_area");
  if (auto scripted = run_script("screen")) return *scripted;
  std::lock_guard lock(mutex_);
  WindowPixels out;
  out.width = static_cast<std::uint32_t>(std::max(area.width, 0));
  out.height = static_cast<std::uint32_t>(std::max(area.height, 0));
  // Areas that no window covers stay all-zero bytes.
  out.bgra.assign(std::size_t{out.width} * out.height * 4, 0);
  // Paint bottom to top: the topmost window ends up in front.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (!it->visible || it->minimized) continue;
    const ScreenRect r = it->whole.value_or(it->frame);
    const WindowPixels drawn = drawn_pixels(*it, r);
    // 64-bit arithmetic keeps the offset products from overflowing. For example, with area left
    // 100 and window left 90, output column 0 reads window column 10.
    for (std::int64_t y = 0; y < area.height; ++y) {
      const std::int64_t sy = area.top + y - r.top;
      if (sy < 0 || sy >= r.height) continue;
      for (std::int64_t x = 0; x < area.width; ++x) {
        const std::int64_t sx = area.left + x - r.left;
        if (sx < 0 || sx >= r.width) continue;
        std::copy_n(&drawn.bgra[static_cast<std::size_t>((sy * r.width + sx) * 4)], 4,
                    &out.bgra[static_cast<std::size_t>((y * area.width + x) * 4)]);
      }
    }
  }
  return out;
}

std::expected<WindowPixels, std::string> FakeDesktop::capture_window_frame(WindowHandle window) {
  enter("capture_window_frame");
  if (auto scripted = run_script("wgc")) return *scripted;
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(window);
  if (w == nullptr) return std::unexpected(std::string(kGoneText));
  // Unlike capture_window_contents, the size is always the frame, even when a whole rect is set.
  return drawn_pixels(*w, w->frame);
}

}  // namespace mercavo::platform
