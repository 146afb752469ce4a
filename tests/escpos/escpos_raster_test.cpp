// Bit images of raw ESC/POS data: both forms, stacking, limits.

#include <gtest/gtest.h>

#include <string>

#include "escpos/escpos_raster.hpp"
#include "support_files/receipt_builder.hpp"

namespace mercavo {
namespace {

using namespace std::string_literals;

// Builds an ESC * command: mode byte m, the column count as low and high bytes, then the column
// data. Modes 32 and above take three bytes a column, the others one. For example, columns 200
// with m 33 gives the count bytes 200 and 0, followed by 600 fill bytes.
std::string esc_star(int columns, int m, char fill) {
  std::string s = "\x1b*"s + static_cast<char>(m) + static_cast<char>(columns & 0xFF) +
                  static_cast<char>(columns >> 8);
  s.append(static_cast<std::size_t>(columns) * (m >= 32 ? 3 : 1), fill);
  return s;
}

// Builds a GS v 0 raster: mode byte 0, the width in bytes and the row count each as a low/high
// pair, then width_bytes × rows fill bytes. For example, 72 × 2000 is 144,000 data bytes for a
// picture 576 pixels wide.
std::string gs_v0(int width_bytes, int rows, char fill = '\x00') {
  std::string s = "\x1dv0\x00"s + static_cast<char>(width_bytes & 0xFF) +
                  static_cast<char>(width_bytes >> 8) + static_cast<char>(rows & 0xFF) +
                  static_cast<char>(rows >> 8);
  s.append(static_cast<std::size_t>(width_bytes) * rows, fill);
  return s;
}

// Reads one pixel of the row-major grey picture. These tests expect 0 where a bit was set and 255
// where it was clear.
std::uint8_t pixel(const SpoolImage& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels[std::size_t{y} * image.width + x];
}

TEST(ExtractEscposRaster, NoImage) {
  EXPECT_FALSE(extract_escpos_raster("TOTAL $25.00\n").has_value());
  EXPECT_FALSE(extract_escpos_raster("").has_value());
  EXPECT_FALSE(extract_escpos_raster("\x1b").has_value());
}

// The leading "x" shows that text before the first command does not stop the search. Each 24-dot
// band is followed by a newline, and three bands stack to 3 × 24 = 72 rows.
TEST(ExtractEscposRaster, ColumnBandsStack) {
  const std::string line = esc_star(200, 33, '\x00') + "\n";
  auto image = extract_escpos_raster("x" + line + line + line);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 200u);
  EXPECT_EQ(image->height, 72u);
  EXPECT_EQ(image->pixels.size(), 200u * 72u);
}

TEST(ExtractEscposRaster, ColumnBitsRunTopToBottom) {
  // Column 0: first byte 0x80 (top dot black), third byte 0x01 (dot 23 black); column 1 blank.
  std::string data = "\x1b*\x21\x02\x00\x80\x00\x01\x00\x00\x00"s;
  auto image = extract_escpos_raster(data);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 24u);
  EXPECT_EQ(pixel(*image, 0, 0), 0);
  EXPECT_EQ(pixel(*image, 0, 1), 255);
  EXPECT_EQ(pixel(*image, 0, 23), 0);
  EXPECT_EQ(pixel(*image, 1, 0), 255);
  // 8-dot mode: one byte a column.
  auto small = extract_escpos_raster("\x1b*\x00\x01\x00\x41"s);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->height, 8u);
  // 0x41 sets bits 6 and 0, and the top dot comes from the high bit. So dots 1 and 7 are black and
  // dot 0 stays white.
  EXPECT_EQ(pixel(*small, 0, 1), 0);
  EXPECT_EQ(pixel(*small, 0, 7), 0);
  EXPECT_EQ(pixel(*small, 0, 0), 255);
}

TEST(ExtractEscposRaster, RasterBitsRunLeftToRight) {
  // The header declares 2 bytes wide and 1 row, followed by 0x80 and 0x01. The high bit of each
  // byte is its leftmost pixel, so pixels 0 and 15 are black and the width is 2 × 8 = 16.
  auto image = extract_escpos_raster("\x1dv0\x00\x02\x00\x01\x00\x80\x01"s);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 16u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(pixel(*image, 0, 0), 0);
  EXPECT_EQ(pixel(*image, 1, 0), 255);
  EXPECT_EQ(pixel(*image, 15, 0), 0);
}

TEST(ExtractEscposRaster, Limits) {
  {
    // 72 bytes × 8 = 576 pixels wide and 2000 rows is still accepted.
    auto image = extract_escpos_raster(gs_v0(72, 2000));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 576u);
    EXPECT_EQ(image->height, 2000u);
  }
  EXPECT_FALSE(extract_escpos_raster(gs_v0(1001, 1)).has_value()) << "wider than 1000 bytes";
  EXPECT_FALSE(extract_escpos_raster(esc_star(4001, 0, '\x00')).has_value()) << "4001 columns";
  // Data that runs past the end is no image.
  std::string cut = gs_v0(10, 10);
  // Dropping one byte leaves the data one byte shorter than its header declares.
  cut.pop_back();
  EXPECT_FALSE(extract_escpos_raster(cut).has_value());
  std::string cut_columns = esc_star(10, 33, '\x01');
  cut_columns.pop_back();
  EXPECT_FALSE(extract_escpos_raster(cut_columns).has_value());
}

// Ten 576 × 1000 bands would make 10,000 rows, but only six are stacked. The search stops once its
// pixel budget is spent, and what was gathered up to then is still returned.
TEST(ExtractEscposRaster, PixelBudgetStopsTheSearch) {
  std::string data;
  for (int i = 0; i < 10; ++i) data += gs_v0(72, 1000);
  auto image = extract_escpos_raster(data);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 576u);
  EXPECT_EQ(image->height, 6000u);
}

TEST(ExtractEscposRaster, StackedPictureOverTheLimitIsDropped) {
  // One band 8000 wide and 1000 bands 1 wide and 24 high: within the band budget, but the
  // stacked picture would be 8000 × 24,001 pixels.
  std::string data = gs_v0(1000, 1);
  for (int i = 0; i < 1000; ++i) data += esc_star(1, 33, '\x00');
  // Here the whole result is refused, not cut down to the bands that would fit.
  EXPECT_FALSE(extract_escpos_raster(data).has_value());
}

TEST(ExtractEscposRaster, BuilderLogoRoundTrips) {
  // A 40 × 30 BGRA logo, every byte 255, with a black 20 × 20 square over x 10–29 and y 5–24.
  // Alpha stays 255 throughout.
  BgraImage logo{std::vector<std::uint8_t>(40 * 30 * 4, 255), 40, 30};
  for (std::uint32_t y = 5; y < 25; ++y) {
    for (std::uint32_t x = 10; x < 30; ++x) {
      const std::size_t i = (std::size_t{y} * 40 + x) * 4;
      logo.pixels[i] = logo.pixels[i + 1] = logo.pixels[i + 2] = 0;
    }
  }
  // The same logo in both encodings. Column bands are 24 dots high, so 30 rows round up to two
  // bands, 48 rows; the raster keeps exactly 30. Only the first 30 rows are compared.
  for (bool columns : {true, false}) {
    test::EscposBuilder b;
    if (columns) {
      b.bit_image(logo);
    } else {
      b.raster(logo);
    }
    auto image = extract_escpos_raster(b.data());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 40u);
    EXPECT_EQ(image->height, columns ? 48u : 30u);
    for (std::uint32_t y = 0; y < 30; ++y) {
      for (std::uint32_t x = 0; x < 40; ++x) {
        const bool black = y >= 5 && y < 25 && x >= 10 && x < 30;
        ASSERT_EQ(pixel(*image, x, y), black ? 0 : 255) << x << "," << y;
      }
    }
    // Back to BGRA at four bytes a pixel. Byte 3 is the first pixel's alpha and comes out 255.
    const auto bgra = spool_image_to_bgra(*image);
    EXPECT_EQ(bgra.pixels.size(), std::size_t{image->width} * image->height * 4);
    EXPECT_EQ(bgra.pixels[3], 255);
  }
}

}  // namespace
}  // namespace mercavo
