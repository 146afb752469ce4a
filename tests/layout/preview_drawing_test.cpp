/*
 * Checks draw_box_outline on small BGRA pictures. blank builds a picture with zeroed colour bytes
 * and alpha 7, each test draws one outline, and mask turns the result into rows of '#' and '.' so
 * a whole 8 × 8 result compares as one string. The table cases cover outline thickness, clipping
 * at the picture's edges, and fractional, NaN, infinite and reversed corners. Separate tests check
 * the byte order of the colour, that alpha is kept, and that an empty picture stays empty.
 */
#include "layout/preview_drawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support_files/float_values.hpp"

namespace mercavo {
namespace {

using test::kInf;
using test::kNaN;

BgraImage blank(std::uint32_t width, std::uint32_t height) {
  BgraImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(std::size_t{width} * height * 4, 0);
  // Alpha starts at 7 rather than 0 so the colour test can tell that drawing leaves the fourth
  // byte of each pixel untouched.
  for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 7;
  return picture;
}

// The picture as rows of '#' (painted) and '.' (untouched).
std::string mask(const BgraImage& picture) {
  std::string out;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::size_t at = (std::size_t{y} * picture.width + x) * 4;
      // Only bytes 0 to 2 decide. The alpha byte is always 7 after blank, so counting it would
      // mark every pixel as painted.
      out += picture.pixels[at] || picture.pixels[at + 1] || picture.pixels[at + 2] ? '#' : '.';
    }
    out += '\n';
  }
  return out;
}

struct OutlineCase {
  const char* name;
  float x0, y0, x1, y1;
  std::string expected;  // on an 8 × 8 picture
};

class DrawBoxOutline : public ::testing::TestWithParam<OutlineCase> {};

// Lets gtest print a failing case by its name instead of a byte dump of the struct.
void PrintTo(const OutlineCase& c, std::ostream* os) {
  *os << c.name;
}

TEST_P(DrawBoxOutline, PaintsTheExpectedPixels) {
  const OutlineCase& c = GetParam();
  BgraImage picture = blank(8, 8);
  draw_box_outline(picture, c.x0, c.y0, c.x1, c.y1, 0xffffff);
  EXPECT_EQ(mask(picture), c.expected);
}

// The name generator reuses each case's name, so names must stay distinct and valid as test names.
// In the fraction case, 1.9 and 2.9 truncate to columns 1 and 2, and 1.2 and 6.99 truncate to rows
// 1 and 6.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, DrawBoxOutline,
    ::testing::Values(
        OutlineCase{"three_pixels_inside", 0, 0, 7, 7,
                    "########\n########\n########\n###..###\n###..###\n########\n########\n"
                    "########\n"},
        OutlineCase{"two_by_two_paints_all_four", 2, 2, 3, 3,
                    "........\n........\n..##....\n..##....\n........\n........\n........\n"
                    "........\n"},
        OutlineCase{"past_left_and_right_edges", -20, 3, 100, 3,
                    "........\n........\n........\n########\n........\n........\n........\n"
                    "........\n"},
        OutlineCase{"fractions_truncate", 1.9f, 1.2f, 2.9f, 6.99f,
                    "........\n.##.....\n.##.....\n.##.....\n.##.....\n.##.....\n.##.....\n"
                    "........\n"},
        OutlineCase{"nan_corners_count_as_zero", kNaN, kNaN, 1, kNaN,
                    "##......\n........\n........\n........\n........\n........\n........\n"
                    "........\n"},
        OutlineCase{"infinite_corners_saturate", -kInf, 6, kInf, kInf,
                    "........\n........\n........\n........\n........\n........\n########\n"
                    "########\n"},
        OutlineCase{"reversed_corners_paint_nothing", 5, 5, 2, 2,
                    "........\n........\n........\n........\n........\n........\n........\n"
                    "........\n"},
        OutlineCase{"wholly_outside", 20, 20, 30, 30,
                    "........\n........\n........\n........\n........\n........\n........\n"
                    "........\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DrawBoxOutlineColour, WritesBlueGreenRedAndKeepsAlpha) {
  BgraImage picture = blank(4, 4);
  // 0x2563eb is stored blue first: byte 0 gets 0xeb, byte 1 gets 0x63 and byte 2 gets 0x25.
  draw_box_outline(picture, 0, 0, 3, 3, 0x2563eb);
  EXPECT_EQ(picture.pixels[0], 0xeb);
  EXPECT_EQ(picture.pixels[1], 0x63);
  EXPECT_EQ(picture.pixels[2], 0x25);
  EXPECT_EQ(picture.pixels[3], 7);
}

TEST(DrawBoxOutlineColour, EmptyPictureIsLeftAlone) {
  // Nothing gives this picture a size, and the test expects its pixel bytes to still be empty
  // after drawing.
  BgraImage picture;
  draw_box_outline(picture, 0, 0, 10, 10, 0x22c55e);
  EXPECT_TRUE(picture.pixels.empty());
}

}  // namespace
}  // namespace mercavo
