// The X11 desktop against windows that another program sets up to mislead it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/desktop.hpp"
#include "support_files/xvfb.hpp"

// Xlib's macros (None, Bool, ...) clash with the test framework's names: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mercavo::platform {
namespace {

// A plain window of another client on a server without a window manager.
class ForeignWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = test::Xvfb::start(false);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    display_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(display_, nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 50, 60, 400, 300, 0, 0,
                                  0xFFFFFF);
    XMapWindow(display_, window_);
    XSync(display_, False);
    desktop_ = open_x11_desktop(server_->display());
  }
  void TearDown() override {
    desktop_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    server_.reset();
  }
  void set_cardinals(const char* name, const std::vector<long>& values) {
    XChangeProperty(display_, window_, XInternAtom(display_, name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(display_, False);
  }
  WindowHandle handle() const { return static_cast<WindowHandle>(window_); }

  std::unique_ptr<test::Xvfb> server_;
  Display* display_ = nullptr;
  Window window_ = None;
  std::unique_ptr<Desktop> desktop_;
};

TEST_F(ForeignWindow, FrameExtentsAreTakenOnlyWhenTheyLeaveSomeWindow) {
  const ScreenRect whole{50, 60, 400, 300};
  const struct {
    std::vector<long> extents;  // left, right, top, bottom
    ScreenRect frame;
  } cases[] = {
      {{10, 20, 5, 15}, {60, 65, 370, 280}},
      {{0, 0, 0, 0}, whole},
      {{199, 200, 149, 150}, {249, 209, 1, 1}},
      {{200, 200, 0, 0}, whole},                   // nothing left of the width
      {{0, 0, 150, 150}, whole},                   // nothing left of the height
      {{0x7FFFFFFF, 0x7FFFFFFF, 0, 0}, whole},     // a sum past 32 bits
      {{0, 0, 0x7FFFFFFF, 2}, whole},              // a sum past 32 bits
      {{0xFFFFFFF0L, 0, 0, 0}, whole},             // -16 as a 32-bit value
      {{0x80000000L, 0x80000000L, 0, 0}, whole},   // sums to 0 in 32 bits
      {{-2147483639L, 2147483647L, 0, 0}, whole},  // sums to 8 in 32 bits
      {{10, 10, 10}, whole},                       // three values only
  };
  for (const auto& c : cases) {
    set_cardinals("_GTK_FRAME_EXTENTS", c.extents);
    auto frame = desktop_->frame_bounds(handle());
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(*frame, c.frame) << ::testing::PrintToString(c.extents) << " gave " << frame->left
                               << "," << frame->top << " " << frame->width << "×" << frame->height;
    EXPECT_EQ(desktop_->window_rect(handle()), whole);
  }
}

}  // namespace
}  // namespace mercavo::platform
