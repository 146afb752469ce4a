// Window capture on the scripted desktop: method order, minimised and covered windows, blank
// and one-colour pictures, failing and slow methods.

#include "capture/window_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using platform::FakeCaptureScript;
using platform::FakeDesktop;
using platform::FakeWindow;
using platform::WindowHandle;
using platform::WindowPixels;

// The captured window's handle; the tests ask capture_window for this handle only.
constexpr WindowHandle kPosWindow{100};
// Handle given to windows that lie over the captured one, so their titles can show up as the
// covering title.
constexpr WindowHandle kOther{200};

// A visible window whose frame is x, y, width, height: the default spans x 100 to 1100 and y 50 to
// 750, and the report's rect repeats these four numbers.
FakeWindow pos_window(platform::ScreenRect frame = {100, 50, 1000, 700}) {
  FakeWindow w;
  w.handle = kPosWindow;
  w.title = "SICAR Punto de Venta";
  w.pid = 42;
  w.frame = frame;
  return w;
}

// A picture of 4 bytes per pixel in which every byte has the same value, so every pixel has the
// same brightness and the one-colour check rejects it.
WindowPixels flat_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  return WindowPixels{std::vector<std::uint8_t>(std::size_t{width} * height * 4, value), width,
                      height};
}

// The clock is declared before the desktop, which takes its address, so it is built first and
// destroyed last; capture passes the same clock so sleeps and attempt times run on virtual time.
struct Fixture {
  platform::VirtualClock clock;
  FakeDesktop desktop{&clock};
  CaptureOutcome capture(std::optional<std::string_view> preferred = std::nullopt) {
    return capture_window(desktop, clock, kPosWindow, preferred);
  }
};

// Method names of the attempts in the order they were tried.
std::vector<std::string> methods_of(const CaptureReport& report) {
  std::vector<std::string> out;
  for (const auto& a : report.attempts) out.push_back(a.method);
  return out;
}

// Only an exact lower-case name moves that method to the front; the others keep their default
// order, so "wgc" gives wgc, printwindow, screen, while "WGC", "window" and the empty string leave
// the defaults.
TEST(CaptureMethodOrder, PreferenceComesFirstOnlyWhenItNamesAMethodExactly) {
  using Order = std::vector<std::string>;
  const Order defaults{"printwindow", "screen", "wgc"};
  const std::vector<std::pair<std::optional<std::string_view>, Order>> cases = {
      {std::nullopt, defaults},
      {"printwindow", defaults},
      {"screen", {"screen", "printwindow", "wgc"}},
      {"wgc", {"wgc", "printwindow", "screen"}},
      {"window", defaults},
      {"WGC", defaults},
      {"", defaults},
  };
  for (const auto& [preferred, order] : cases) {
    EXPECT_EQ(capture_method_order(preferred), order) << preferred.value_or("(none)");
  }
}

// Nothing is scripted, so the first method succeeds and no later method is tried; the picture has
// 1000 × 700 pixels of 4 bytes each, and 96 is the dpi the window reports when none is set.
TEST(CaptureWindow, FirstMethodThatWorksEndsTheCapture) {
  Fixture f;
  f.desktop.set_windows({pos_window()});
  f.desktop.set_foreground(kPosWindow);
  const auto out = f.capture();
  ASSERT_TRUE(out.image);
  const CaptureReport& r = out.report;
  EXPECT_EQ(r.method, "printwindow");
  ASSERT_EQ(r.attempts.size(), 1u);
  EXPECT_TRUE(r.attempts[0].ok);
  EXPECT_EQ(r.attempts[0].error, std::nullopt);
  EXPECT_EQ(r.rect, (std::array<std::int32_t, 4>{100, 50, 1000, 700}));
  EXPECT_EQ(r.dpi, 96u);
  EXPECT_FALSE(r.minimized);
  EXPECT_EQ(r.covered_points, 0u);
  EXPECT_EQ(r.covered_by, std::nullopt);
  EXPECT_EQ(r.width, 1000u);
  EXPECT_EQ(r.height, 700u);
  EXPECT_EQ(out.image->width, 1000u);
  EXPECT_EQ(out.image->pixels.size(), 1000u * 700u * 4u);
}

// The fixture is reused, so the second capture sees the scripted failure; a failed screen copy
// gets the "XGetImage falló: " prefix, and printwindow, next in the order, then succeeds.
TEST(CaptureWindow, PreferredMethodIsTriedFirst) {
  Fixture f;
  f.desktop.set_windows({pos_window()});
  const auto out = f.capture("wgc");
  EXPECT_EQ(out.report.method, "wgc");
  EXPECT_EQ(methods_of(out.report), (std::vector<std::string>{"wgc"}));
  f.desktop.script_capture("screen", FakeCaptureScript::failing("sin pantalla"));
  const auto screen_first = f.capture("screen");
  EXPECT_EQ(methods_of(screen_first.report), (std::vector<std::string>{"screen", "printwindow"}));
  EXPECT_EQ(screen_first.report.attempts[0].error, "XGetImage falló: sin pantalla");
}

// The reported dpi is the window's own, not a fixed 96.
TEST(CaptureWindow, ReportsTheWindowsDpi) {
  Fixture f;
  auto w = pos_window();
  w.dpi = 144;
  f.desktop.set_windows({w});
  EXPECT_EQ(f.capture().report.dpi, 144u);
}

// A minimised window gets one failed attempt per method, all with the same text, and neither the
// probe points nor the window's own pixels are asked for, so covered_points stays 0 and no picture
// size is reported.
TEST(CaptureWindow, MinimisedWindowFailsEveryMethodWithoutProbing) {
  Fixture f;
  auto w = pos_window();
  w.minimized = true;
  f.desktop.set_windows({w});
  const auto out = f.capture();
  EXPECT_FALSE(out.image);
  const CaptureReport& r = out.report;
  EXPECT_TRUE(r.minimized);
  EXPECT_EQ(r.covered_points, 0u);
  EXPECT_EQ(r.method, std::nullopt);
  EXPECT_EQ(methods_of(r), (std::vector<std::string>{"printwindow", "screen", "wgc"}));
  for (const auto& a : r.attempts) {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "la ventana está minimizada");
  }
  EXPECT_EQ(r.width, 0u);
  const auto calls = f.desktop.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "window_at"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "capture_window_contents"), 0);
}

// A 40 × 40 window fails printwindow and screen with its size in the text, while wgc still
// succeeds.
TEST(CaptureWindow, SmallWindowFailsBothCopiesButNotTheThirdMethod) {
  Fixture f;
  f.desktop.set_windows({pos_window({10, 10, 40, 40})});
  const auto out = f.capture();
  ASSERT_EQ(out.report.attempts.size(), 3u);
  EXPECT_EQ(out.report.attempts[0].error, "ventana muy chica (40×40)");
  EXPECT_EQ(out.report.attempts[1].error, "ventana muy chica (40×40)");
  EXPECT_TRUE(out.report.attempts[2].ok);  // "wgc" needs no size of its own
  EXPECT_EQ(out.report.method, "wgc");
}

// The probes form a 3 × 3 grid at 0.2, 0.5 and 0.8 of the frame: x 300 = 100 + 0.2 × 1000 and y
// 190 = 50 + 0.2 × 700, so 4 + 1 = 5 of 9 points are covered.
TEST(CaptureWindow, FiveCoveredPointsStopTheScreenCopyOnly) {
  Fixture f;
  // Probe points lie at x 300, 600, 900 and y 190, 400, 610. The first window holds the four
  // with x < 700 and y < 470; the second holds (300, 610).
  FakeWindow cover;
  // The covering windows are listed ahead of the window and lie over it.
  cover.handle = kOther;
  cover.title = "Aviso \"importante\"";
  cover.frame = {100, 50, 600, 420};  // x < 700 and y < 470
  FakeWindow corner;
  corner.handle = WindowHandle{300};
  corner.title = "Otra";
  corner.frame = {100, 600, 250, 150};  // holds (300, 610)
  // The covers come first in the list, ahead of the window.
  f.desktop.set_windows({cover, corner, pos_window()});
  // printwindow fails here so that the screen copy is reached and its covered-window check shows
  // in the attempts.
  f.desktop.script_capture("printwindow", FakeCaptureScript::failing("no se dejó"));
  const auto out = f.capture();
  const CaptureReport& r = out.report;
  EXPECT_EQ(r.covered_points, 5u);
  // The reported covering title is the cover's, which holds four points, not the corner's, which
  // holds one.
  EXPECT_EQ(r.covered_by, "Aviso \"importante\"");
  ASSERT_EQ(r.attempts.size(), 3u);
  EXPECT_EQ(r.attempts[0].error, "XComposite falló: no se dejó");
  // The title is quoted as it stands, with its own quotes not escaped.
  EXPECT_EQ(r.attempts[1].error,
            "la ventana está tapada (5 de 9 puntos) por \"Aviso \"importante\"\"");
  EXPECT_TRUE(r.attempts[2].ok);
}

// One point fewer than the test above: four covered points still let the screen copy through,
// while five stop it.
TEST(CaptureWindow, FourCoveredPointsStillAllowTheScreenCopy) {
  Fixture f;
  FakeWindow cover;
  cover.handle = kOther;
  cover.title = "Aviso";
  // Same cover as above without the corner, so only the four points with x < 700 and y < 470 are
  // covered.
  cover.frame = {100, 50, 600, 420};
  f.desktop.set_windows({cover, pos_window()});
  f.desktop.script_capture("printwindow", FakeCaptureScript::failing("no"));
  const auto out = f.capture();
  EXPECT_EQ(out.report.covered_points, 4u);
  EXPECT_EQ(out.report.method, "screen");
  // The screen copy shows the cover's pixels where it lies over the window.
  const auto& img = *out.image;
  EXPECT_EQ(img.width, 1000u);
  // Byte offset of image pixel (10, 10), that is (10 × 1000 + 10) × 4 = 40040; picture coordinates
  // start at the window's corner, so this is screen point (110, 60), inside the cover.
  const std::size_t inside_cover = (std::size_t{10} * img.width + 10) * 4;
  EXPECT_EQ(img.pixels[inside_cover], 255);
}

TEST(CaptureWindow, PointsOutsideEveryWindowAreCoveredWithoutATitle) {
  Fixture f;
  // The window reaches past the screen's windows: the probe points find nothing there.
  f.desktop.set_windows({pos_window({100, 50, 1000, 700})});
  // The whole rectangle ends at y 350 while the frame reaches y 750, so the probes at y 400 and
  // 610 fall in no window.
  f.desktop.update(kPosWindow, [](FakeWindow& w) {
    w.whole = platform::ScreenRect{100, 50, 1000, 300};
  });
  const auto out = f.capture();
  EXPECT_EQ(out.report.covered_points, 6u);  // rows 0.5 and 0.8 lie below the whole rectangle
  EXPECT_EQ(out.report.covered_by, std::nullopt);
  // Six covered points do not stop printwindow, which is still tried first.
  EXPECT_EQ(out.report.attempts.at(0).method, "printwindow");
}

TEST(CaptureWindow, CoveringTitleIsCutLikeAWindowTitle) {
  Fixture f;
  FakeWindow cover;
  cover.handle = kOther;
  // 400 characters followed by a byte that is not valid UTF-8; the reported title keeps the first
  // 255 characters and drops the stray byte.
  cover.title = std::string(400, 'x') + "\xFF";
  // The cover spans the whole window, so it holds all nine probe points.
  cover.frame = {0, 0, 2000, 2000};
  f.desktop.set_windows({cover, pos_window()});
  EXPECT_EQ(f.capture().report.covered_by, std::string(255, 'x'));
}

TEST(CaptureWindow, OneColourPictureIsRejectedAndTheNextMethodTried) {
  Fixture f;
  f.desktop.set_windows({pos_window()});
  // An all-zero picture gives a brightness range of 0–0; the attempt fails with that range in its
  // text and the next method, screen, is tried.
  f.desktop.script_capture("printwindow", FakeCaptureScript::returning(flat_pixels(1000, 700, 0)));
  const auto out = f.capture();
  ASSERT_EQ(out.report.attempts.size(), 2u);
  EXPECT_EQ(out.report.attempts[0].error,
            "la imagen salió de un solo color (brillo 0–0): el programa no se deja copiar así");
  EXPECT_EQ(out.report.method, "screen");
}

TEST(CaptureWindow, EmptyPictureIsRejected) {
  Fixture f;
  f.desktop.set_windows({pos_window()});
  // A 0 × 0 picture counts as empty.
  f.desktop.script_capture("printwindow", FakeCaptureScript::returning(WindowPixels{{}, 0, 0}));
  f.desktop.script_capture(
      "screen", FakeCaptureScript::returning(WindowPixels{std::vector<std::uint8_t>(12), 2, 2}));
  // A 1 × 1 picture passes the size check but is one colour; with all three methods failing, no
  // method and a width of 0 are reported.
  f.desktop.script_capture("wgc", FakeCaptureScript::returning(flat_pixels(1, 1, 77)));
  const auto out = f.capture();
  EXPECT_FALSE(out.image);
  ASSERT_EQ(out.report.attempts.size(), 3u);
  EXPECT_EQ(out.report.attempts[0].error, "imagen vacía");
  EXPECT_EQ(out.report.attempts[1].error, "imagen vacía");  // 12 bytes for 2 × 2 pixels
  EXPECT_EQ(out.report.attempts[2].error,
            "la imagen salió de un solo color (brillo 77–77): el programa no se deja copiar así");
  EXPECT_EQ(out.report.width, 0u);
  EXPECT_EQ(out.report.method, std::nullopt);
}

TEST(BlankPictureTest, SamplingStepGrowsPast20000Pixels) {
  // Even pixels black, odd pixels white: only a step of 1 sees the white ones.
  auto striped = [](std::uint32_t width, std::uint32_t height) {
    // Pixel i starts at byte i × 4; the loop paints blue, green and red of each odd pixel and
    // leaves the fourth byte at 0.
    BgraImage img{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), width, height};
    for (std::size_t i = 1; i < std::size_t{width} * height; i += 2) {
      std::fill_n(&img.pixels[i * 4], 3, 255);
    }
    return img;
  };
  // Both stripes are unreadable to a step of 2: starting at pixel 0, every sample lands on an
  // even, black pixel, so the range is 0–0.
  EXPECT_EQ(check_blank_picture(striped(300, 100)), std::nullopt);  // 30,000: step 1
  EXPECT_EQ(check_blank_picture(striped(400, 100)),                 // 40,000: step 2
            "la imagen salió de un solo color (brillo 0–0): el programa no se deja copiar así");
}

TEST(BlankPictureTest, BrightnessWeightsGreenTwice) {
  // Two pixels, both black to start; pixel 1 starts at byte 4 and its bytes are blue, green, red.
  BgraImage img{std::vector<std::uint8_t>(2 * 4, 0), 2, 1};
  // The numbers fit (blue + 2 × green + red) / 4 rounded down: 40 / 4 = 10, and 39 / 4 = 9 below;
  // a range of 10 passes and a range of 9 does not.
  img.pixels[4 + 1] = 20;  // green 20: brightness 10, just enough
  EXPECT_EQ(check_blank_picture(img), std::nullopt);
  img.pixels[4 + 1] = 0;
  img.pixels[4 + 0] = 39;  // blue 39: brightness 9
  EXPECT_NE(check_blank_picture(img), std::nullopt);
}

// printwindow failures get the "XComposite falló: " prefix and screen failures "XGetImage falló:
// ", while the wgc text is kept as given.
TEST(CaptureWindow, FailingMethodTextsAndTheThirdMethodsOwnText) {
  Fixture f;
  f.desktop.set_windows({pos_window()});
  f.desktop.script_capture("printwindow",
                           FakeCaptureScript::failing("BadMatch (invalid parameter attributes)"));
  f.desktop.script_capture("screen", FakeCaptureScript::failing("BadDrawable"));
  f.desktop.script_capture(
      "wgc", FakeCaptureScript::failing("Windows.Graphics.Capture no está disponible"));
  const auto out = f.capture();
  ASSERT_EQ(out.report.attempts.size(), 3u);
  EXPECT_EQ(out.report.attempts[0].error,
            "XComposite falló: BadMatch (invalid parameter attributes)");
  EXPECT_EQ(out.report.attempts[1].error, "XGetImage falló: BadDrawable");
  EXPECT_EQ(out.report.attempts[2].error, "Windows.Graphics.Capture no está disponible");
}

TEST(CaptureWindow, SlowMethodIsTimedOnTheClock) {
  Fixture f;
  f.desktop.set_windows({pos_window()});
  // The first method sleeps 5000 ms on the virtual clock before failing; the screen copy takes 120
  // ms and succeeds.
  f.desktop.script_capture("printwindow", FakeCaptureScript::failing("colgada", 5000ms));
  f.desktop.script_capture("screen", FakeCaptureScript::taking(120ms));
  CaptureOutcome out;
  // The capture runs on its own thread because it blocks on the virtual clock until this thread
  // advances it.
  std::thread capturing([&] { out = f.capture(); });
  // Waits until the capture sleeps on the clock, so advancing the clock cannot come before the
  // sleep starts.
  ASSERT_TRUE(f.clock.wait_for_sleepers(1));
  f.clock.advance(4999ms);
  // Real time for the capture thread to wake if 4999 ms were wrongly enough.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(f.clock.sleepers(), 1);  // still hanging
  f.clock.advance(1ms);
  // Now the screen copy: once it was called, the only sleeper can be its delay.
  const auto screen_called = [&] {
    const auto calls = f.desktop.calls();
    return std::find(calls.begin(), calls.end(), "capture_screen_area") != calls.end();
  };
  // Polls for up to about ten real seconds until the screen copy has been called, so the sleeper
  // waited for next is its 120 ms delay and not the finished 5000 ms one.
  for (int i = 0; i < 10'000 && !screen_called(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(f.clock.wait_for_sleepers(1));
  f.clock.advance(120ms);
  capturing.join();
  ASSERT_EQ(out.report.attempts.size(), 2u);
  // Attempt times are read from the virtual clock, so they equal exactly the amounts advanced.
  EXPECT_EQ(out.report.attempts[0].ms, 5000u);
  EXPECT_EQ(out.report.attempts[0].error, "XComposite falló: colgada");
  EXPECT_EQ(out.report.attempts[1].ms, 120u);
  EXPECT_TRUE(out.report.attempts[1].ok);
}

TEST(CaptureWindow, WindowThatClosesDuringTheCapture) {
  Fixture f;
  f.desktop.set_windows({pos_window()});
  // The hook runs on each desktop call; the window disappears while its own pixels are being
  // copied, so every later method sees no window.
  f.desktop.on_call([&](std::string_view call) {
    if (call == "capture_window_contents") f.desktop.remove(kPosWindow);
  });
  const auto out = f.capture();
  ASSERT_EQ(out.report.attempts.size(), 3u);
  EXPECT_EQ(out.report.attempts[0].error, "XComposite falló: BadWindow (invalid Window parameter)");
  // The screen copy still shows the place where the window was: it is black, one colour.
  EXPECT_EQ(out.report.attempts[1].error,
            "la imagen salió de un solo color (brillo 0–0): el programa no se deja copiar así");
  // The third method reports the closed window without a prefix.
  EXPECT_EQ(out.report.attempts[2].error, "BadWindow (invalid Window parameter)");
}

// No window is set at all, so the handle names nothing.
TEST(CaptureWindow, ClosedWindowGivesAZeroRectangle) {
  Fixture f;
  const auto out = f.capture();
  EXPECT_EQ(out.report.rect, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(out.report.dpi, 0u);
  // All nine probes find no window, yet covered_by stays empty, while the attempt text shows an
  // empty quoted title.
  EXPECT_EQ(out.report.covered_points, 9u);
  EXPECT_EQ(out.report.covered_by, std::nullopt);
  ASSERT_EQ(out.report.attempts.size(), 3u);
  EXPECT_EQ(out.report.attempts[0].error, "BadWindow (invalid Window parameter)");
  EXPECT_EQ(out.report.attempts[1].error, "la ventana está tapada (9 de 9 puntos) por \"\"");
}

TEST(DpiAwareness, NothingToDoOnX11) {
  // With X11 the call has nothing to set and reports success.
  EXPECT_TRUE(set_dpi_awareness());
}

TEST(DescribeWinrtError, MessageAndEightUpperCaseDigits) {
  struct Case {
    std::optional<std::string_view> description;
    std::int32_t code;
    std::string text;
  };
  // The description is trimmed of surrounding spaces and line ends, then the code follows as eight
  // upper-case hex digits; without a description the text comes from the code, as with error 2 and
  // with 0, and an empty description stays empty, leaving the leading space.
  const std::vector<Case> cases = {
      {"  Acceso denegado.\r\n", static_cast<std::int32_t>(0x80070005u),
       "Acceso denegado. (HRESULT 0x80070005)"},
      {"Clase no registrada", static_cast<std::int32_t>(0x80040154u),
       "Clase no registrada (HRESULT 0x80040154)"},
      {std::nullopt, hresult_from_win32(2), "No such file or directory (HRESULT 0x80070002)"},
      {std::nullopt, 0, "Success (HRESULT 0x00000000)"},
      {"", 0x1F, " (HRESULT 0x0000001F)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_winrt_error(c.description, c.code), c.text);
  }
}

TEST(HresultFromWin32, PositiveCodesGetTheWin32Facility) {
  // A positive code keeps its low 16 bits under 0x80070000: 0x12345 becomes 0x80072345.
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(5)), 0x80070005u);
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(0x12345)), 0x80072345u);
  // Zero and negative codes come back unchanged.
  EXPECT_EQ(hresult_from_win32(0), 0);
  EXPECT_EQ(hresult_from_win32(-7), -7);
}

}  // namespace
}  // namespace mercavo
