/*
 * Tests two things: the tolerance rule of cart_is_consistent, and run_ocr_image_cli end to end.
 * The end-to-end tests use a fake recogniser, a frame cache and a virtual clock, all owned by the
 * fixture and reached through OcrImageServices. Each CLI test writes a plain white PNG, since the
 * words come only from what is queued on the fake, sized at twice the picture because the
 * recogniser sees it enlarged. Each then runs the CLI on the file's path and checks the JSON
 * members, which are cart, consistent, ms, rows, size and words. It also checks
 * print_ocr_image_result, which prints them in key order on success and as one "Falló:" line on
 * any failure.
 */
#include "capture/ocr_image.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "capture/png_writer.hpp"
#include "cart_parse/cart_parser.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "records/cart_json.hpp"
#include "support_files/screen_fixtures.hpp"

namespace mercavo {
namespace {

// Every amount becomes its own item with the same text and quantity, so only the total and the
// amounts affect the check.
Cart cart_of(std::optional<std::int64_t> total, std::vector<std::int64_t> amounts) {
  Cart cart;
  cart.total_cents = total;
  for (std::int64_t amount : amounts) cart.items.push_back({"x", 1.0, std::nullopt, amount});
  return cart;
}

// The allowed difference is the larger of 1% of the total's magnitude and 100 cents. At 50000, 1%
// is 500, so 49500 passes and 49400 (off by 600) fails; at 10000 both bounds are 100. A missing
// total always passes, while a non-zero total with no items fails.
TEST(CartIsConsistent, OnePercentOfTheTotalAtLeastOnePeso) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::optional<std::int64_t> total;
    std::vector<std::int64_t> amounts;
    bool consistent;
  } cases[] = {
      {10000, {9900}, true},         // difference 100 ≤ 100
      {10000, {9899}, false},        // 101 > 100
      {10000, {5000, 5100}, true},   // over by 100
      {50000, {49400}, false},       // 600 > 500
      {50000, {49500}, true},        // 500 ≤ 500
      {0, {}, true},                 // a total of 0 with no items
      {500, {}, false},              // a total without items
      {std::nullopt, {}, true},      // no total
      {std::nullopt, {1, 2}, true},  // no total, whatever the items
      {-10000, {-9900}, true},       // a refund: magnitude counts
      {-10000, {-9899}, false},
      {kMax, {kMax, kMax}, false},  // sums beyond 64 bits do not wrap
      {kMin, {kMin}, true},
      {kMax, {kMax / 2, kMax / 2 + 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cart_is_consistent(cart_of(c.total, c.amounts)), c.consistent)
        << (c.total ? std::to_string(*c.total) : "none") << " with " << c.amounts.size()
        << " items";
  }
}

}  // namespace
}  // namespace mercavo

namespace mercavo {
namespace {

using platform::FakeTextRecognizer;
using platform::OcrWord;

// Four bytes per pixel, all 255; widening to size_t before multiplying keeps large sizes from
// overflowing 32 bits.
BgraImage white_picture(std::uint32_t width, std::uint32_t height) {
  BgraImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(std::size_t{width} * height * 4, 255);
  return picture;
}

// The words as the recogniser is given them: the picture enlarged twice.
std::vector<OcrWord> enlarged(const std::vector<TextItem>& items) {
  std::vector<OcrWord> words;
  for (const TextItem& item : items) {
    words.push_back({item.text, item.x * 2, item.y * 2, item.width * 2, item.height * 2});
  }
  return words;
}

// Each test gets its own directory named by process id and test name, so parallel runs and tests
// do not share files; TearDown deletes it.
class OcrImageCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ocr_image_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The services only point at fixture members, so they stay valid for the whole test.
    services_.recognizer = &fake_;
    services_.frame_cache = &cache_;
    services_.clock = &clock_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write_picture(const BgraImage& picture, const char* name = "venta.png") {
    const auto path = dir_ / name;
    // A failed write is reported without stopping the test, and the path is returned anyway.
    auto written = write_png_file(path, picture);
    EXPECT_TRUE(written.has_value()) << written.error();
    return path.string();
  }

  std::filesystem::path dir_;
  FakeTextRecognizer fake_;
  FrameCache cache_;
  platform::VirtualClock clock_;
  OcrImageServices services_;
};

TEST_F(OcrImageCli, SaleScreenGivesTheTablesCart) {
  // The laid-out screen gives only the text items; the picture itself stays blank.
  fixtures::SaleScreen screen = fixtures::sample_sale(3);
  const fixtures::ScreenShot shot = fixtures::layout_sale_screen(screen);
  const BgraImage picture = white_picture(static_cast<std::uint32_t>(shot.width),
                                          static_cast<std::uint32_t>(shot.height));
  fake_.push_words(enlarged(shot.items));

  auto result = run_ocr_image_cli(write_picture(picture), "sicar", services_);
  ASSERT_TRUE(result.has_value()) << result.error();
  // One call whose width is double the picture's shows the CLI enlarges the picture once before
  // recognising it.
  ASSERT_EQ(fake_.call_count(), 1u);
  EXPECT_EQ(fake_.calls()[0].width, picture.width * 2);

  const JsonValue* cart = result->find("cart");
  ASSERT_NE(cart, nullptr);
  ASSERT_EQ(cart->find("items")->items().size(), 3u);
  EXPECT_EQ(cart->find("total_cents")->as_i64(), fixtures::amounts_sum(screen.lines));
  EXPECT_TRUE(result->find("consistent")->as_bool());
  EXPECT_EQ(result->find("ms")->as_u64(), 0u);  // the virtual clock stood still
  EXPECT_EQ(result->find("size")->to_compact(),
            fmt::format("[{},{}]", picture.width, picture.height));
  EXPECT_FALSE(result->find("rows")->items().empty());

  // Words in the picture's own pixels, text as recognised.
  const auto& words = result->find("words")->items();
  // One word per laid-out item, with coordinates halved back from what the fake returned.
  ASSERT_EQ(words.size(), shot.items.size());
  EXPECT_EQ(words[0].find("text")->as_text(), shot.items[0].text);
  EXPECT_FLOAT_EQ(static_cast<float>(words[0].find("x")->as_f64()), shot.items[0].x);
  EXPECT_FLOAT_EQ(static_cast<float>(words[0].find("h")->as_f64()), shot.items[0].height);

  // Printed members in ascending key order.
  std::ostringstream out;
  print_ocr_image_result(out, result);
  const std::string text = out.str();
  EXPECT_EQ(text.back(), '\n');
  std::size_t last = 0;
  // Each key must appear as a top-level member after the previous one, which checks both presence
  // and ascending order.
  for (const char* key : {"cart", "consistent", "ms", "rows", "size", "words"}) {
    const std::size_t at = text.find(fmt::format("\n  \"{}\": ", key));
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
}

TEST_F(OcrImageCli, WithoutATableTheRowsAreParsed) {
  // No header: no layout, so the cart comes from the text rows.
  const std::vector<TextItem> items = {
      {" Refresco ", 20, 40, 70, 14}, {"2", 200, 40, 8, 14},       {"$37.00", 300, 40, 50, 14},
      {"Pagar", 20, 80, 40, 14},      {"TOTAL", 200, 120, 45, 14}, {"$37.00", 300, 120, 50, 14},
  };
  const BgraImage picture = white_picture(400, 200);
  const std::string path = write_picture(picture);
  // Each program gets its own queued words, because the fake hands out one queued answer per call.
  for (const std::string program : {"sicar", "eleventa"}) {
    fake_.push_words(enlarged(items));
    auto result = run_ocr_image_cli(path, program, services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::vector<std::string> rows;
    for (const JsonValue& row : result->find("rows")->items()) rows.push_back(row.as_text());
    // The expected cart is parsed from the very rows the CLI returned, so this checks the CLI used
    // the row parser with the setting for its program.
    const Cart expected = parse_cart_rows(rows, program != "sicar");
    EXPECT_EQ(result->find("cart")->to_compact(), cart_to_json(expected).to_compact()) << program;
    EXPECT_EQ(result->find("consistent")->as_bool(), cart_is_consistent(expected));
    // The text keeps its surrounding spaces as recognised.
    EXPECT_EQ(result->find("words")->items()[0].find("text")->as_text(), " Refresco ");
  }
}

TEST_F(OcrImageCli, PictureIsAlwaysRecognisedAfresh) {
  const BgraImage picture = white_picture(300, 100);
  const std::string path = write_picture(picture);
  fake_.push_words({{"Hola", 10, 10, 40, 20}});
  // The two runs use the same file, so getting the second queued text shows the earlier result was
  // not reused from the frame cache.
  fake_.push_words({{"Adiós", 10, 10, 40, 20}});
  ASSERT_TRUE(run_ocr_image_cli(path, "sicar", services_).has_value());
  auto second = run_ocr_image_cli(path, "sicar", services_);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(fake_.call_count(), 2u);
  EXPECT_EQ(second->find("words")->items()[0].find("text")->as_text(), "Adiós");
}

TEST_F(OcrImageCli, FailuresBecomeOneFalloLine) {
  std::string not_png = (dir_ / "nota.png").string();
  std::ofstream(not_png) << "esto no es una imagen";
  // Only one failure is queued, and only the valid picture reaches the recogniser. The earlier
  // cases fail while opening the path, so they must not consume it.
  fake_.push(std::string(platform::kOcrMissingLanguage));
  const std::string picture = write_picture(white_picture(10, 10));

  const struct {
    std::string path;
    std::string printed;
  } cases[] = {
      {"", "Falló: No such file or directory (os error 2)\n"},
      {(dir_ / "falta.png").string(), "Falló: No such file or directory (os error 2)\n"},
      {dir_.string(), "Falló: Is a directory (os error 21)\n"},
      {picture, "Falló: El OCR (Tesseract) no está instalado para el idioma del equipo.\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    print_ocr_image_result(out, run_ocr_image_cli(c.path, "sicar", services_));
    EXPECT_EQ(out.str(), c.printed) << c.path;
  }
  // The exact error for an unreadable PNG is not fixed here, only that it prints as a single
  // "Falló:" line.
  std::ostringstream out;
  print_ocr_image_result(out, run_ocr_image_cli(not_png, "sicar", services_));
  const std::string printed = out.str();
  EXPECT_TRUE(printed.starts_with("Falló: ")) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

}  // namespace
}  // namespace mercavo
