// The X11 desktop against windows that another program sets up to mislead it.

#include <array>
#include <cstdint>

#include "foreign_windows.hpp"

namespace mercavo::platform {
namespace {

// A plain window of another program.
class ForeignWindow : public testing::ForeignWindows {
 protected:
  void SetUp() override {
    ForeignWindows::SetUp();
    if (display_ != nullptr) window_ = make_window(50, 60, 400, 300, 0xFFFFFF);
  }
  void set_property(const char* name, Atom type, int format, const void* data, int count,
                    Window on = None) {
    XChangeProperty(display_, on == None ? window_ : on, XInternAtom(display_, name, False), type,
                    format, PropModeReplace, static_cast<const unsigned char*>(data), count);
    XSync(display_, False);
  }
  void set_cardinals(const char* name, const std::vector<long>& values) {
    XChangeProperty(display_, window_, XInternAtom(display_, name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(display_, False);
  }
  WindowHandle handle() const { return ForeignWindows::handle(window_); }

  Window window_ = None;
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

TEST_F(ForeignWindow, PropertiesOfTheWrongFormTypeOrSizeGiveEmptyAnswers) {
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const Atom compound = XInternAtom(display_, "COMPOUND_TEXT", False);
  const std::string huge(1 << 21, 'x');  // past what a property read takes at once
  const std::vector<long> no_longs;
  const short shorts[] = {1, 2, 3};
  const char bytes[] = "\x01\x02";
  set_property("_NET_WM_PID", XA_CARDINAL, 8, bytes, 2);  // the pid as bytes
  EXPECT_EQ(desktop_->window_pid(handle()), 0u);
  set_property("_NET_WM_PID", XA_CARDINAL, 32, no_longs.data(), 0);  // no value at all
  EXPECT_EQ(desktop_->window_pid(handle()), 0u);
  set_property("_NET_WM_PID", XA_STRING, 32, std::vector<long>{1234}.data(), 1);  // wrong type
  EXPECT_EQ(desktop_->window_pid(handle()), 0u);
  set_property("WM_STATE", XInternAtom(display_, "WM_STATE", False), 16, shorts, 3);
  set_property("_NET_WM_STATE", XA_ATOM, 8, bytes, 2);
  EXPECT_FALSE(desktop_->is_minimized(handle()));
  EXPECT_TRUE(desktop_->is_visible(handle()));
  set_property("_GTK_FRAME_EXTENTS", XA_CARDINAL, 16, shorts, 3);
  EXPECT_EQ(desktop_->frame_bounds(handle()), (ScreenRect{50, 60, 400, 300}));
  set_property("WM_TRANSIENT_FOR", XA_WINDOW, 8, bytes, 2);
  EXPECT_EQ(desktop_->window_owner(handle()), kNoWindow);

  // Titles: text that is not UTF-8 comes back as bytes for the caller to decode; a title of
  // the wrong form is no title; a huge one is cut, never a failure.
  set_property("_NET_WM_NAME", utf8, 8, "caja\xff\xfe", 6);
  EXPECT_EQ(desktop_->window_title(handle()), "caja\xff\xfe");
  set_property("_NET_WM_NAME", utf8, 8, huge.data(), static_cast<int>(huge.size()));
  const std::string cut = desktop_->window_title(handle());
  EXPECT_FALSE(cut.empty());
  EXPECT_LE(cut.size(), huge.size());
  EXPECT_EQ(cut.find_first_not_of('x'), std::string::npos);  // a piece of it, nothing else
  set_property("_NET_WM_NAME", utf8, 16, shorts, 3);
  set_property("WM_NAME", XA_STRING, 8, "Caja \xd1", 6);  // Latin-1
  EXPECT_EQ(desktop_->window_title(handle()), "Caja \xc3\x91");
  set_property("WM_NAME", compound, 8, "\x1b\x25\x47\xff\x1b", 5);  // broken COMPOUND_TEXT
  EXPECT_EQ(desktop_->window_title(handle()), "");                  // Xlib reads nothing in it
  set_property("WM_NAME", XA_STRING, 32, std::vector<long>{65, 66}.data(), 2);
  EXPECT_EQ(desktop_->window_title(handle()), "");

  // The root's properties name the active window and the font resolution. One of the wrong
  // form is no answer: the keyboard focus names the active window, and the screen's own size
  // gives the resolution.
  const Window root = DefaultRootWindow(display_);
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  set_property("_NET_ACTIVE_WINDOW", XA_WINDOW, 8, bytes, 2, root);
  EXPECT_EQ(desktop_->foreground_window(), handle());
  XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
  XSync(display_, False);
  const std::uint32_t screen_dpi = desktop_->window_dpi(handle());
  EXPECT_GT(screen_dpi, 0u);
  set_property("RESOURCE_MANAGER", XA_STRING, 8, "Xft.dpi:", 8, root);
  EXPECT_EQ(desktop_->window_dpi(handle()), screen_dpi);
  set_property("RESOURCE_MANAGER", XA_STRING, 8, "Xft.dpi:\t1e400\n", 14, root);
  EXPECT_EQ(desktop_->window_dpi(handle()), screen_dpi);
  set_property("RESOURCE_MANAGER", XA_STRING, 8, "Xft.dpi:\t144\n", 13, root);
  EXPECT_EQ(desktop_->window_dpi(handle()), 144u);
}

}  // namespace
}  // namespace mercavo::platform
