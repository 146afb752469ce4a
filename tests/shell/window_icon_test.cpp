// The default window icon: its size, the colour and mask pictures, and the program's own PNG.

#include "shell/window_icon.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/embedded_assets.hpp"

namespace mercavo {
namespace {

// A picture of `size` × `size` whose every pixel is `bgra`.
BgraImage filled(std::uint32_t size, std::array<std::uint8_t, 4> bgra) {
  BgraImage image{{}, size, size};
  for (std::uint32_t i = 0; i < size * size; ++i) {
    image.pixels.insert(image.pixels.end(), bgra.begin(), bgra.end());
  }
  return image;
}

TEST(IconFromBitmaps, KeepsItsOwnTransparencyAndTurnsBlueGreenRedIntoRedGreenBlue) {
  BgraImage colour = filled(2, {10, 20, 30, 0});
  colour.pixels[3] = 128;  // the first pixel has some alpha: the picture's own is kept
  const BgraImage mask = filled(2, {255, 255, 255, 255});
  auto icon = icon_from_bitmaps(colour, &mask, 2);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 2u);
  EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{30, 20, 10, 128, 30, 20, 10, 0, 30, 20, 10, 0,
                                                     30, 20, 10, 0}));
}

TEST(IconFromBitmaps, WithoutAnyAlphaTheMaskSaysWhichPixelsShow) {
  const BgraImage colour = filled(2, {1, 2, 3, 0});
  BgraImage mask = filled(2, {0, 0, 0, 0});
  mask.pixels[4] = 255;  // the second pixel is transparent
  mask.pixels[12] = 1;   // and the fourth: any first byte other than 0
  auto icon = icon_from_bitmaps(colour, &mask, 2);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->pixels,
            (std::vector<std::uint8_t>{3, 2, 1, 255, 3, 2, 1, 0, 3, 2, 1, 255, 3, 2, 1, 0}));

  // A shorter mask gives alpha to the pixels it has; the rest keep theirs.
  BgraImage short_mask{{0, 0, 0, 0}, 1, 1};
  auto partly = icon_from_bitmaps(colour, &short_mask, 2);
  ASSERT_TRUE(partly);
  EXPECT_EQ(partly->pixels[3], 255);
  EXPECT_EQ(partly->pixels[7], 0);
}

TEST(IconFromBitmaps, RefusesAMonochromeIconAndAShortColourPicture) {
  auto monochrome = icon_from_bitmaps(BgraImage{}, nullptr, 32);
  ASSERT_FALSE(monochrome);
  EXPECT_EQ(monochrome.error(), "monochrome icons are not supported");

  BgraImage short_picture = filled(4, {0, 0, 0, 255});
  short_picture.pixels.resize(4 * 4 * 3);  // three rows of four
  EXPECT_FALSE(icon_from_bitmaps(short_picture, nullptr, 4));
  EXPECT_FALSE(icon_from_bitmaps(filled(2, {0, 0, 0, 255}), nullptr, 4));
}

TEST(DefaultWindowIcon, IsTheProgramsThirtyTwoPixelPictureWithItsTransparentCorners) {
  std::ifstream in(std::string(MERCAVO_ICONS_DIR) + "/32x32.png", std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  const auto embedded = embedded_program_icon_png();
  EXPECT_TRUE(std::ranges::equal(file, embedded));
  auto icon = default_window_icon(embedded);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->pixels[3], 0) << "the corner is transparent";
  const std::size_t middle = (16 * 32 + 2) * 4;  // the background left of the letter
  EXPECT_EQ(icon->pixels[middle + 3], 255);
  EXPECT_GT(icon->pixels[middle + 1], icon->pixels[middle]) << "teal: more green than red";
}

TEST(DefaultWindowIcon, BytesThatAreNoPictureGiveNone) {
  const std::vector<std::uint8_t> garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(default_window_icon(garbage));
  EXPECT_FALSE(default_window_icon({}));
}

}  // namespace
}  // namespace mercavo
