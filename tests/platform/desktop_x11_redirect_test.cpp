// Capturing a window's own contents redirects that window off screen, and no other.

#include <vector>

#include "foreign_windows.hpp"

#include <X11/extensions/Xcomposite.h>

namespace mercavo::platform {
namespace {

int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

class X11Redirection : public testing::ForeignWindows {
 protected:
  void SetUp() override {
    ForeignWindows::SetUp();
    if (display_ == nullptr) return;
    for (int i = 0; i < 4; ++i) {
      windows_.push_back(make_window(40 * i, 30 * i, 300, 200, 0x102030 * (i + 1)));
    }
  }

  // Only a window redirected off screen has a pixmap of its own to name.
  bool redirected(Window w) {
    XSync(display_, False);
    const XErrorHandler previous = XSetErrorHandler(ignore_error);
    const Pixmap pixmap = XCompositeNameWindowPixmap(display_, w);
    XSync(display_, False);
    XSetErrorHandler(previous);
    bool named = false;
    // A refused request still hands out an id; asking for its geometry tells whether it exists.
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XSetErrorHandler(ignore_error);
    named = XGetGeometry(display_, pixmap, &root, &x, &y, &width, &height, &border, &depth) != 0;
    XSetErrorHandler(previous);
    if (named) XFreePixmap(display_, pixmap);
    XSync(display_, False);
    return named;
  }
  std::vector<bool> redirections() {
    std::vector<bool> out;
    for (Window w : windows_) out.push_back(redirected(w));
    return out;
  }
  WindowHandle handle(std::size_t i) const { return ForeignWindows::handle(windows_[i]); }

  std::vector<Window> windows_;
};

TEST_F(X11Redirection, OnlyTheCapturedWindowLeavesTheScreenWhileItIsCaptured) {
  // Looking at the desktop and copying the screen redirect nothing.
  EXPECT_EQ(desktop_->top_level_windows().size(), 4u);
  ASSERT_TRUE(desktop_->capture_screen_area({0, 0, 400, 300}));
  EXPECT_EQ(redirections(), (std::vector<bool>{false, false, false, false}));

  auto first = desktop_->capture_window_contents(handle(1));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->width, 300u);
  EXPECT_EQ(redirections(), (std::vector<bool>{false, true, false, false}));
  // Capturing it again keeps it so; capturing another hands the redirection over.
  ASSERT_TRUE(desktop_->capture_window_contents(handle(1)));
  EXPECT_EQ(redirections(), (std::vector<bool>{false, true, false, false}));
  ASSERT_TRUE(desktop_->capture_window_contents(handle(3)));
  EXPECT_EQ(redirections(), (std::vector<bool>{false, false, false, true}));
  // The captured window closes: the next capture of another window still works.
  XDestroyWindow(display_, windows_[3]);
  XSync(display_, False);
  windows_.pop_back();
  ASSERT_TRUE(desktop_->capture_window_contents(handle(0)));
  EXPECT_EQ(redirections(), (std::vector<bool>{true, false, false}));
  // When the connector's connection ends, nothing stays redirected.
  desktop_.reset();
  EXPECT_EQ(redirections(), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace mercavo::platform
