// The X11 desktop against a private Xvfb with the tests' window manager and the simulated POS
// window.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop.hpp"
#include "support_files/own_namespaces.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::platform {
namespace {

using test::FakePosWindow;
using test::Xvfb;

// Reads the pixel at (x, y) from a row-major BGRA buffer with four bytes per pixel and returns its
// B, G, R bytes without alpha. Nothing checks bounds, so x and y must lie inside the capture.
// Example: in a 1366-wide capture, pixel (10, 10) starts at byte (10 × 1366 + 10) × 4 = 54680.
std::array<std::uint8_t, 3> pixel_at(const WindowPixels& p, std::uint32_t x, std::uint32_t y) {
  // std::size_t{y} makes the whole product size_t, so the offset of a large capture does not
  // overflow 32 bits.
  const std::uint8_t* px = &p.bgra[(std::size_t{y} * p.width + x) * 4];
  return {px[0], px[1], px[2]};
}

// The colours are kept in buffer order, B then G then R, so they compare directly with what
// pixel_at returns.
constexpr std::array<std::uint8_t, 3> kBandBlue{0x5F, 0x3A, 0x1F};  // #1F3A5F as B, G, R
constexpr std::array<std::uint8_t, 3> kCoverRed{0x30, 0x30, 0xB0};  // #B03030
constexpr std::array<std::uint8_t, 3> kWhite{0xFF, 0xFF, 0xFF};

// Each test gets a fresh Xvfb, a desktop opened on it, and the simulated POS window with its data
// in a scratch folder. window_ is that window's X id as a desktop handle.
class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = Xvfb::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    // The desktop is opened here, and the following call uses it, before the POS window exists.
    desktop_ = open_x11_desktop(server_->display());
    // Opened before the POS window appears, as the program is: every window keeps its pixels.
    desktop_->top_level_windows();
    // The POS window is started with a path in the scratch folder, a sample sale, and any
    // arguments a derived fixture put in extra_args_.
    auto pos = FakePosWindow::start(*server_, folder_.path() / "venta.json", test::sample_sale(),
                                    extra_args_);
    ASSERT_TRUE(pos) << pos.error();
    pos_ = std::move(*pos);
    window_ = static_cast<WindowHandle>(pos_->window());
  }
  // The POS window goes first, then the desktop, then the server, so neither the window's process
  // nor the desktop outlives the X server it uses.
  void TearDown() override {
    pos_.reset();
    desktop_.reset();
    server_.reset();
  }

  // A derived fixture fills this in its constructor, which runs before SetUp reads it.
  std::vector<std::string> extra_args_;
  test::ScratchFolder folder_;
  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<FakePosWindow> pos_;
  WindowHandle window_ = kNoWindow;
};

TEST_F(X11DesktopTest, DescribesThePosWindow) {
  const auto windows = desktop_->top_level_windows();
  EXPECT_NE(std::ranges::find(windows, window_), windows.end());
  EXPECT_EQ(desktop_->window_title(window_), "SICAR Punto de Venta - Venta");
  EXPECT_EQ(desktop_->window_pid(window_), static_cast<std::uint32_t>(pos_->pid()));
  EXPECT_TRUE(desktop_->is_visible(window_));
  EXPECT_FALSE(desktop_->is_minimized(window_));
  // The window fills the 1366×768 screen from the origin, and frame_bounds equals window_rect for
  // it.
  EXPECT_EQ(desktop_->frame_bounds(window_), (ScreenRect{0, 0, 1366, 768}));
  EXPECT_EQ(desktop_->window_rect(window_), (ScreenRect{0, 0, 1366, 768}));
  // The point 683, 384 is the centre of the 1366×768 window.
  EXPECT_EQ(desktop_->window_at(683, 384), window_);
  EXPECT_EQ(desktop_->window_owner(window_), kNoWindow);
  // The focus can reach the window some time after it appears, so the check is polled rather than
  // made once.
  EXPECT_TRUE(test::wait_until([&] { return desktop_->foreground_window() == window_; }));
  EXPECT_GT(desktop_->window_dpi(window_), 0u);
}

TEST_F(X11DesktopTest, CoveringWindowIsOnTopOwnedAndForeground) {
  // The cover command opens a second window of the POS program at 300, 200, sized 400×300, as
  // window_rect checks below.
  ASSERT_TRUE(pos_->command("cover 300 200 400 300"));
  WindowHandle cover = kNoWindow;
  // The cover appears asynchronously, so the test polls until the point 400, 300 inside it hits a
  // window other than the POS window.
  ASSERT_TRUE(test::wait_until([&] {
    cover = desktop_->window_at(400, 300);
    return cover != kNoWindow && cover != window_;
  }));
  EXPECT_EQ(desktop_->window_title(cover), "Aviso del sistema");
  EXPECT_EQ(desktop_->window_owner(cover), window_);
  // A point outside the cover, at 100, 100, still hits the POS window.
  EXPECT_EQ(desktop_->window_at(100, 100), window_);
  EXPECT_EQ(desktop_->window_rect(cover), (ScreenRect{300, 200, 400, 300}));
  const auto windows = desktop_->top_level_windows();
  const auto cover_at = std::ranges::find(windows, cover);
  const auto pos_at = std::ranges::find(windows, window_);
  ASSERT_NE(cover_at, windows.end());
  // Iterators into one vector compare by position, so this holds only if the cover is listed
  // before the POS window.
  EXPECT_LT(cover_at, pos_at);  // topmost first
  EXPECT_TRUE(test::wait_until([&] { return desktop_->foreground_window() == cover; }));
}

TEST_F(X11DesktopTest, ContentsKeepTheWindowsOwnPixelsWhileTheScreenShowsTheCover) {
  ASSERT_TRUE(pos_->command("cover 300 200 400 300"));
  // The test waits until the screen really shows the cover's red at 500, 350 before it reads the
  // window's own contents.
  ASSERT_TRUE(test::wait_until([&] {
    auto screen = desktop_->capture_screen_area({0, 0, 1366, 768});
    return screen && pixel_at(*screen, 500, 350) == kCoverRed;
  }));
  auto contents = desktop_->capture_window_contents(window_);
  ASSERT_TRUE(contents) << contents.error();
  EXPECT_EQ(contents->width, 1366u);
  EXPECT_EQ(contents->height, 768u);
  EXPECT_EQ(pixel_at(*contents, 10, 10), kBandBlue);
  // The same point that is red on the screen is the window's own white here, so the contents are
  // not copied from the screen.
  EXPECT_EQ(pixel_at(*contents, 500, 350), kWhite);
}

// Captures one after another of other sizes and sources each read their own pixels, never what
// an earlier capture left behind.
TEST_F(X11DesktopTest, CapturesOfChangingSizesAndSourcesEachReadTheirOwnPixels) {
  ASSERT_TRUE(pos_->command("cover 300 200 400 300"));
  ASSERT_TRUE(test::wait_until([&] {
    // The 40×40 area at 480, 330 has its middle point, 20, 20, at screen point 500, 350, inside
    // the cover.
    auto screen = desktop_->capture_screen_area({480, 330, 40, 40});
    return screen && pixel_at(*screen, 20, 20) == kCoverRed;
  }));
  struct Case {
    std::optional<ScreenRect> area;  // none: the window's own pixels
    std::uint32_t x, y;
    std::array<std::uint8_t, 3> colour;
  };
  // The cases switch between screen areas of different sizes and the window's contents. Screen
  // point 500, 350 is red on the screen but white in the window's pixels, so anything left over
  // from the previous capture would show at the checked point.
  const Case cases[] = {
      {ScreenRect{0, 0, 64, 64}, 10, 10, kBandBlue},
      {std::nullopt, 500, 350, kWhite},
      {ScreenRect{480, 330, 40, 40}, 20, 20, kCoverRed},
      {std::nullopt, 10, 10, kBandBlue},
      {ScreenRect{0, 0, 1366, 768}, 500, 350, kCoverRed},
      {ScreenRect{0, 0, 64, 64}, 10, 10, kBandBlue},
      {std::nullopt, 500, 350, kWhite},
  };
  for (const Case& c : cases) {
    const auto pixels = c.area ? desktop_->capture_screen_area(*c.area)
                               : desktop_->capture_window_contents(window_);
    ASSERT_TRUE(pixels) << pixels.error();
    // Only screen areas are checked for size. A window capture takes the window's size, which the
    // previous test checks.
    if (c.area) {
      EXPECT_EQ(pixels->width, static_cast<std::uint32_t>(c.area->width));
      EXPECT_EQ(pixels->height, static_cast<std::uint32_t>(c.area->height));
    }
    EXPECT_EQ(pixel_at(*pixels, c.x, c.y), c.colour)
        << (c.area ? "screen area" : "window") << " at " << c.x << "," << c.y;
  }
}

TEST_F(X11DesktopTest, ScreenAreaOffTheScreenIsBlack) {
  // The area runs from 1300, 700 to 1400, 800. That is 34 pixels past the right edge at 1366 and
  // 32 past the bottom at 768.
  auto part = desktop_->capture_screen_area({1300, 700, 100, 100});
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(part->width, 100u);
  EXPECT_EQ(pixel_at(*part, 10, 10), kWhite);  // on the screen: the POS window's background
  // Point 90, 90 is screen point 1390, 790, off the screen, and it is read as black.
  EXPECT_EQ(pixel_at(*part, 90, 90), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST_F(X11DesktopTest, MinimisedWindowStaysVisibleButLeavesTheScreen) {
  // After iconify the window counts as minimized but still visible. Each effect is polled because
  // it comes in the window manager's own time.
  ASSERT_TRUE(pos_->command("iconify"));
  ASSERT_TRUE(test::wait_until([&] { return desktop_->is_minimized(window_); }));
  EXPECT_TRUE(desktop_->is_visible(window_));
  // The window manager unmaps the window and hands the focus on in steps of its own.
  EXPECT_TRUE(test::wait_until([&] { return desktop_->window_at(683, 384) == kNoWindow; }));
  EXPECT_TRUE(test::wait_until([&] { return desktop_->foreground_window() == kNoWindow; }));
  // After deiconify, both the minimized flag and the hit test at the centre are polled until they
  // are restored.
  ASSERT_TRUE(pos_->command("deiconify"));
  EXPECT_TRUE(test::wait_until([&] { return !desktop_->is_minimized(window_); }));
  EXPECT_TRUE(test::wait_until([&] { return desktop_->window_at(683, 384) == window_; }));
}

TEST_F(X11DesktopTest, ClosedWindowGivesEmptyAnswersAndErrors) {
  // Stopping the POS process closes its window. The test waits until the handle leaves the
  // top-level list before it queries it.
  pos_->stop();
  EXPECT_TRUE(test::wait_until([&] {
    const auto windows = desktop_->top_level_windows();
    return std::ranges::find(windows, window_) == windows.end();
  }));
  // The getters answer a closed window with empty values: "", 0, false or kNoWindow.
  EXPECT_EQ(desktop_->window_title(window_), "");
  EXPECT_EQ(desktop_->window_pid(window_), 0u);
  EXPECT_FALSE(desktop_->is_visible(window_));
  EXPECT_FALSE(desktop_->is_minimized(window_));
  EXPECT_EQ(desktop_->window_owner(window_), kNoWindow);
  // window_rect and capture_window_contents fail, and their errors contain the X error name
  // BadWindow.
  const auto rect = desktop_->window_rect(window_);
  ASSERT_FALSE(rect);
  EXPECT_NE(rect.error().find("BadWindow"), std::string::npos) << rect.error();
  // frame_bounds fails too. Its error text is not checked.
  EXPECT_FALSE(desktop_->frame_bounds(window_));
  const auto contents = desktop_->capture_window_contents(window_);
  ASSERT_FALSE(contents);
  EXPECT_NE(contents.error().find("BadWindow"), std::string::npos) << contents.error();
  EXPECT_EQ(desktop_->window_at(683, 384), kNoWindow);
}

TEST_F(X11DesktopTest, TheThirdMethodIsNotAvailable) {
  // On this desktop capture_window_frame fails, with an error containing "no está disponible".
  const auto frame = desktop_->capture_window_frame(window_);
  ASSERT_FALSE(frame);
  EXPECT_NE(frame.error().find("no está disponible"), std::string::npos);
}

class X11DesktopTitleTest : public X11DesktopTest {
 protected:
  // The title mixes dashes, accented letters and an emoji. It is set in the constructor so that
  // SetUp passes it to the window.
  X11DesktopTitleTest() { extra_args_ = {"--title", "SICAR — Caja 1 · Señora Núñez 😀"}; }
};

TEST_F(X11DesktopTitleTest, Utf8TitleComesBackWhole) {
  // The title must come back byte for byte, with nothing replaced or dropped.
  EXPECT_EQ(desktop_->window_title(window_), "SICAR — Caja 1 · Señora Núñez 😀");
}

TEST(X11DesktopWithoutServer, UnreachableDisplayGivesEmptyAnswers) {
  // open_x11_desktop gives a desktop object even for a display that cannot be reached. The calls
  // then answer empty, and a capture reports the display name in quotes.
  auto desktop = open_x11_desktop(":9876");
  EXPECT_TRUE(desktop->top_level_windows().empty());
  EXPECT_EQ(desktop->window_title(WindowHandle{42}), "");
  EXPECT_EQ(desktop->foreground_window(), kNoWindow);
  const auto capture = desktop->capture_window_contents(WindowHandle{42});
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "no se pudo abrir la pantalla X \":9876\"");
}

// The tests whose X server ends run in network and mount namespaces of their own, with a private
// socket folder: no X server that another test starts meanwhile can take the display number
// that theirs gave up (a server binds its sockets before it looks at the lock files).
constexpr const char* kPrivateXSockets =
    "mkdir -p -m 1777 /tmp/.X11-unix; mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix";

TEST(X11DesktopWithoutServer, ServerThatGoesAwayDoesNotEndTheProcess) {
  // When in_own_namespaces returns false, this test body ends here.
  if (!test::in_own_namespaces("-n -m", kPrivateXSockets)) return;
  auto server = Xvfb::start(false);
  ASSERT_TRUE(server) << server.error();
  auto desktop = open_x11_desktop((*server)->display());
  // The display name is saved first because the server object that holds it is destroyed next.
  desktop->top_level_windows();  // opens the connection
  const std::string display = (*server)->display();
  server->reset();  // the X server ends under the open connection
  // The calls that meet the lost server answer empty or fail; they do not end the process.
  EXPECT_TRUE(desktop->top_level_windows().empty());
  EXPECT_FALSE(desktop->capture_screen_area({0, 0, 100, 100}));
  EXPECT_EQ(desktop->window_title(WindowHandle{42}), "");
  // Every later call tries a new connection and finds no server: each says so, none aborts.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(desktop->window_pid(WindowHandle{42}), 0u);
    EXPECT_FALSE(desktop->is_visible(WindowHandle{42}));
    EXPECT_EQ(desktop->foreground_window(), kNoWindow);
    EXPECT_EQ(desktop->window_at(1, 1), kNoWindow);
    const auto rect = desktop->window_rect(WindowHandle{42});
    ASSERT_FALSE(rect);
    // The error is the one for a failed open, which shows that each call tries a new connection.
    EXPECT_EQ(rect.error(), "no se pudo abrir la pantalla X \"" + display + "\"");
  }
}

TEST(X11DesktopWithoutServer, ServerLostDuringCallsEndsThemWithAnError) {
  // Several threads use one desktop while its server ends: the call that meets the loss gives
  // an error, and nothing uses the dead connection again.
  if (!test::in_own_namespaces("-n -m", kPrivateXSockets)) return;
  auto server = Xvfb::start(false);
  ASSERT_TRUE(server) << server.error();
  const std::string display = (*server)->display();
  auto desktop = open_x11_desktop(display);
  // A first capture succeeds, so the connection is open before the threads start.
  ASSERT_TRUE(desktop->capture_screen_area({0, 0, 64, 64}));
  std::atomic<bool> stop{false};
  // taken counts successful captures. lost counts errors that start with "se perdió la conexión".
  // Errors with any other text count in neither.
  std::atomic<int> lost{0}, taken{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      while (!stop) {
        auto picture = desktop->capture_screen_area({0, 0, 200, 200});
        if (picture) ++taken;
        if (!picture && picture.error().starts_with("se perdió la conexión")) ++lost;
      }
    });
  }
  // The server is ended only after more than 10 captures have succeeded, so the threads are using
  // the connection when it goes.
  EXPECT_TRUE(test::wait_until([&] { return taken > 10; }));
  server->reset();
  EXPECT_TRUE(test::wait_until([&] { return lost > 0; }));
  stop = true;
  // Every thread is joined before the last capture, so nothing uses the desktop meanwhile.
  for (auto& t : callers) t.join();
  const auto after = desktop->capture_screen_area({0, 0, 10, 10});
  ASSERT_FALSE(after);
  // After the loss the desktop tries a new connection instead of reusing the dead one, so the
  // error is the open failure, not the lost-connection text.
  EXPECT_EQ(after.error(), "no se pudo abrir la pantalla X \"" + display + "\"");
}

}  // namespace
}  // namespace mercavo::platform
