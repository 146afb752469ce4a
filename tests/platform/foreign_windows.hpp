#pragma once
// A private X server without a window manager, a connection of "another program" that makes
// plain windows on it, and the desktop under test on the same server.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/desktop.hpp"
#include "support_files/xvfb.hpp"

// Xlib's macros (None, Bool, ...) clash with the test framework's names: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mercavo::platform::testing {

class ForeignWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = test::Xvfb::start(false);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    display_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(display_, nullptr);
    desktop_ = open_x11_desktop(server_->display());
  }
  void TearDown() override {
    desktop_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    server_.reset();
  }

  // A mapped window of another program at the given place, filled with one colour.
  Window make_window(int x, int y, unsigned width, unsigned height, unsigned long colour) {
    const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height,
                                         0, 0, colour);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }
  static WindowHandle handle(Window w) { return static_cast<WindowHandle>(w); }

  std::unique_ptr<test::Xvfb> server_;
  Display* display_ = nullptr;
  std::unique_ptr<Desktop> desktop_;
};

}  // namespace mercavo::platform::testing
