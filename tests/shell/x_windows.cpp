#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mercavo::test {

struct XWindows::Connection {
  Display* display = nullptr;
};

XWindows::XWindows(std::string display)
    : desktop_(platform::open_x11_desktop(display)), x_(std::make_unique<Connection>()) {
  x_->display = XOpenDisplay(display.c_str());
}

XWindows::~XWindows() {
  if (x_->display != nullptr) XCloseDisplay(x_->display);
}

std::optional<platform::WindowHandle> XWindows::find(const std::string& title, std::uint32_t pid) {
  for (const auto window : desktop_->top_level_windows()) {
    if (desktop_->window_title(window) == title && desktop_->window_pid(window) == pid) {
      return window;
    }
  }
  return std::nullopt;
}

bool XWindows::visible(platform::WindowHandle window) {
  return desktop_->is_visible(window) && !desktop_->is_minimized(window);
}

bool XWindows::minimized(platform::WindowHandle window) {
  return desktop_->is_minimized(window);
}

std::optional<std::pair<int, int>> XWindows::size(platform::WindowHandle window) {
  auto rect = desktop_->window_rect(window);
  if (!rect) return std::nullopt;
  return std::pair{rect->width, rect->height};
}

std::optional<std::pair<int, int>> XWindows::position(platform::WindowHandle window) {
  auto rect = desktop_->window_rect(window);
  if (!rect) return std::nullopt;
  return std::pair{rect->left, rect->top};
}

std::optional<std::pair<int, int>> XWindows::min_size(platform::WindowHandle window) {
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(x_->display, static_cast<Window>(window), &hints, &supplied) == 0 ||
      (hints.flags & PMinSize) == 0) {
    return std::nullopt;
  }
  return std::pair{hints.min_width, hints.min_height};
}

void XWindows::request_close(platform::WindowHandle window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(x_->display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_->display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_->display, static_cast<Window>(window), False, NoEventMask, &event);
  XFlush(x_->display);
}

void XWindows::minimise(platform::WindowHandle window) {
  XIconifyWindow(x_->display, static_cast<Window>(window), DefaultScreen(x_->display));
  XFlush(x_->display);
}

}  // namespace mercavo::test
