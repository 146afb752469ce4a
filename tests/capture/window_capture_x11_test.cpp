// Capturing the simulated POS window on a private X server.

#include <gtest/gtest.h>

#include "capture/window_capture.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using platform::WindowHandle;

// Returns blue, green, red of pixel (x, y); each row is width × 4 bytes and the fourth byte is
// skipped.
std::array<std::uint8_t, 3> pixel_at(const BgraImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = &img.pixels[(std::size_t{y} * img.width + x) * 4];
  return {px[0], px[1], px[2]};
}

// Expected colours in the same byte order as pixel_at: blue, green, red.
constexpr std::array<std::uint8_t, 3> kBandBlue{0x5F, 0x3A, 0x1F};
constexpr std::array<std::uint8_t, 3> kHeaderGrey{0xD9, 0xD9, 0xD9};
constexpr std::array<std::uint8_t, 3> kCoverRed{0x30, 0x30, 0xB0};
constexpr std::array<std::uint8_t, 3> kWhite{0xFF, 0xFF, 0xFF};

// Dark pixels (text) inside a box of the picture.
int dark_pixels(const BgraImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                std::uint32_t y1) {
  // Counts the pixels in the half-open box [x0, x1) × [y0, y1) whose three channels are all below
  // 80.
  int n = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const auto p = pixel_at(img, x, y);
      if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++n;
    }
  }
  return n;
}

// The sale window fills the 1366 × 768 screen; fixed points check the band, the header and the
// empty white area, and dark-pixel counts show that text was drawn in the header, the first row
// and the total.
void expect_sale_table(const BgraImage& img) {
  ASSERT_EQ(img.width, 1366u);
  ASSERT_EQ(img.height, 768u);
  EXPECT_EQ(pixel_at(img, 8, 8), kBandBlue);
  EXPECT_EQ(pixel_at(img, 700, 66), kHeaderGrey);
  EXPECT_EQ(pixel_at(img, 1300, 300), kWhite);
  EXPECT_GT(dark_pixels(img, 20, 64, 1200, 96), 200);     // the header's words
  EXPECT_GT(dark_pixels(img, 20, 104, 1200, 140), 200);   // the first item row
  EXPECT_GT(dark_pixels(img, 800, 678, 1200, 768), 300);  // "TOTAL" and its amount
}

// Each test gets a new X server and a new window showing the sample sale, whose data file lives in
// a scratch folder.
class X11CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = test::Xvfb::start();
    // A server that fails to start ends the test here with its error text.
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    desktop_ = platform::open_x11_desktop(server_->display());
    desktop_->top_level_windows();
    auto pos =
        test::FakePosWindow::start(*server_, folder_.path() / "venta.json", test::sample_sale());
    ASSERT_TRUE(pos) << pos.error();
    pos_ = std::move(*pos);
    window_ = WindowHandle{pos_->window()};
  }
  // Closes the window first, then the desktop connection, then the server they both use.
  void TearDown() override {
    pos_.reset();
    desktop_.reset();
    server_.reset();
  }
  CaptureOutcome capture(std::optional<std::string_view> preferred = std::nullopt) {
    return capture_window(*desktop_, clock_, window_, preferred);
  }

  // Drives capture times; these tests never advance it.
  platform::VirtualClock clock_;
  test::ScratchFolder folder_;
  std::unique_ptr<test::Xvfb> server_;
  std::unique_ptr<platform::Desktop> desktop_;
  std::unique_ptr<test::FakePosWindow> pos_;
  WindowHandle window_{};
};

TEST_F(X11CaptureTest, UncoveredWindowGivesTheSaleTableByBothCopies) {
  // Unscripted, both copy methods read the real window and must give the same picture.
  for (std::string_view method : {"printwindow", "screen"}) {
    const auto out = capture(method);
    ASSERT_TRUE(out.image) << method;
    const CaptureReport& r = out.report;
    EXPECT_EQ(r.method, method);
    ASSERT_EQ(r.attempts.size(), 1u);
    // The window sits at the screen's corner and fills it, so the rect is the whole screen.
    EXPECT_EQ(r.rect, (std::array<std::int32_t, 4>{0, 0, 1366, 768}));
    EXPECT_GT(r.dpi, 0u);
    EXPECT_FALSE(r.minimized);
    EXPECT_EQ(r.covered_points, 0u);
    EXPECT_EQ(r.covered_by, std::nullopt);
    EXPECT_EQ(r.width, 1366u);
    expect_sale_table(*out.image);
  }
}

TEST_F(X11CaptureTest, ChangedSaleShowsInTheNextCapture) {
  auto sale = test::sample_sale();
  sale.items.resize(1);
  // The window redraws with a single item before the capture.
  ASSERT_TRUE(pos_->show_sale(sale));
  const auto out = capture();
  ASSERT_TRUE(out.image);
  EXPECT_GT(dark_pixels(*out.image, 20, 104, 1200, 134), 100);  // the one row left
  EXPECT_EQ(dark_pixels(*out.image, 20, 150, 1300, 600), 0);    // nothing below it
}

TEST_F(X11CaptureTest, SmallCoverShowsOnTheScreenCopyButNotInTheWindowsOwnPixels) {
  // The cover spans x 300 to 700 and y 200 to 500; the probes lie at x 273, 683, 1093 and y 154,
  // 384, 614, so only (683, 384) falls inside it.
  ASSERT_TRUE(pos_->command("cover 300 200 400 300"));  // holds the centre probe point only
  CaptureOutcome screen;
  // The cover appears some time after the command, so captures repeat until its red shows at (500,
  // 350).
  ASSERT_TRUE(test::wait_until([&] {
    screen = capture("screen");
    return screen.image && pixel_at(*screen.image, 500, 350) == kCoverRed;
  }));
  EXPECT_EQ(screen.report.covered_points, 1u);
  EXPECT_EQ(screen.report.covered_by, "Aviso del sistema");
  // printwindow copies the window's own pixels, which are still white under the cover.
  const auto own = capture("printwindow");
  ASSERT_TRUE(own.image);
  EXPECT_EQ(own.report.covered_points, 1u);
  EXPECT_EQ(pixel_at(*own.image, 500, 350), kWhite);
  expect_sale_table(*own.image);
}

TEST_F(X11CaptureTest, LargeCoverStopsTheScreenCopyAndTheWindowIsStillCaptured) {
  // This cover spans x 200 to 1200 and y 100 to 700 and holds all nine probe points.
  ASSERT_TRUE(pos_->command("cover 200 100 1000 600"));
  ASSERT_TRUE(test::wait_until([&] { return capture().report.covered_points == 9; }));
  // The preferred screen copy is refused, and printwindow, next in the order, still gets the whole
  // table.
  const auto out = capture("screen");
  const CaptureReport& r = out.report;
  EXPECT_EQ(r.covered_by, "Aviso del sistema");
  ASSERT_EQ(r.attempts.size(), 2u);
  EXPECT_EQ(r.attempts[0].error,
            "la ventana está tapada (9 de 9 puntos) por \"Aviso del sistema\"");
  EXPECT_EQ(r.method, "printwindow");
  ASSERT_TRUE(out.image);
  expect_sale_table(*out.image);
}

TEST_F(X11CaptureTest, MinimisedWindowIsReported) {
  ASSERT_TRUE(pos_->command("iconify"));
  // Iconifying takes effect some time after the command, so the test waits until the desktop
  // reports it.
  ASSERT_TRUE(test::wait_until([&] { return desktop_->is_minimized(window_); }));
  const auto out = capture();
  EXPECT_FALSE(out.image);
  EXPECT_TRUE(out.report.minimized);
  EXPECT_EQ(out.report.covered_points, 0u);
  ASSERT_EQ(out.report.attempts.size(), 3u);
  for (const auto& a : out.report.attempts) EXPECT_EQ(a.error, "la ventana está minimizada");
}

TEST_F(X11CaptureTest, ClosedWindowGivesTheFailureTexts) {
  // Once the window is gone, the window rect query returns nothing.
  pos_->stop();
  ASSERT_TRUE(test::wait_until([&] { return !desktop_->window_rect(window_); }));
  const auto out = capture();
  EXPECT_FALSE(out.image);
  const CaptureReport& r = out.report;
  EXPECT_EQ(r.rect, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(r.minimized);
  EXPECT_EQ(r.covered_points, 9u);  // nothing is there any more
  EXPECT_EQ(r.covered_by, std::nullopt);
  ASSERT_EQ(r.attempts.size(), 3u);
  EXPECT_EQ(r.attempts[0].error, "BadWindow (invalid Window parameter)");
  EXPECT_EQ(r.attempts[1].error, "la ventana está tapada (9 de 9 puntos) por \"\"");
  // The third method does not exist on X11, so it fails with its own fixed text.
  EXPECT_EQ(r.attempts[2].error, "Este método de captura no está disponible en este sistema");
}

}  // namespace
}  // namespace mercavo
