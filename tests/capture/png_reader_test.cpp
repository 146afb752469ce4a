/*
 * Tests decode_png and read_png_file by building PNG files in memory with the fixture's make_png
 * or make_png_claiming, decoding them, and comparing the result with expected BGRA pixels. The
 * parameterised suite covers each PNG colour type and bit depth. Every expected pixel is opaque:
 * alpha from the file or from tRNS is dropped, and 16-bit samples keep only their high byte. The
 * plain tests check the size limit before allocation, damaged and truncated input, and reading
 * from disk. The spec helpers take a PngSpec by value and return a changed copy, so they nest
 * inside the case list.
 */
#include "capture/png_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "capture/png_fixture.hpp"

namespace mercavo {
namespace {

using test::Bytes;
using test::PngSpec;

// One decoded pixel in the decoder's byte order. The defaulted == lets EXPECT_EQ compare whole
// vectors of pixels.
struct Bgra {
  std::uint8_t b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

// gtest finds this through argument-dependent lookup, so failing pixels print as numbers rather
// than as raw uint8_t characters.
void PrintTo(const Bgra& p, std::ostream* os) {
  *os << "bgra(" << int(p.b) << "," << int(p.g) << "," << int(p.r) << "," << int(p.a) << ")";
}

std::vector<Bgra> pixels_of(const BgraImage& image) {
  std::vector<Bgra> out;
  // The condition i + 3 < size takes only whole 4-byte groups, so 10 bytes give 2 pixels and the 2
  // leftover bytes are ignored.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    out.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
  }
  return out;
}

// The name becomes the test's suffix through the instantiation's name generator and PrintTo.
struct ExpansionCase {
  const char* name;
  PngSpec spec;
  std::vector<Bgra> expected;
};

// Colour types use the PNG numbering: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
PngSpec spec(std::uint32_t w, std::uint32_t h, int depth, int type, Bytes samples) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.bit_depth = depth;
  s.color_type = type;
  s.samples = std::move(samples);
  return s;
}

PngSpec with_palette(PngSpec s, Bytes palette, Bytes transparency = {}) {
  s.palette = std::move(palette);
  s.transparency = std::move(transparency);
  return s;
}

PngSpec with_trns(PngSpec s, Bytes transparency) {
  s.transparency = std::move(transparency);
  return s;
}

PngSpec interlaced(PngSpec s) {
  s.interlaced = true;
  return s;
}

// A 3×3 RGB picture whose every pixel differs, for the interlaced case.
Bytes rgb_ramp(std::uint32_t w, std::uint32_t h) {
  Bytes out;
  // Pixel i holds 3i, 3i+1 and 3i+2. For 9×9 the largest byte is 80×3+2 = 242, so no value wraps
  // and every pixel differs.
  for (std::uint32_t i = 0; i < w * h; ++i) {
    out.insert(out.end(), {std::uint8_t(i * 3), std::uint8_t(i * 3 + 1), std::uint8_t(i * 3 + 2)});
  }
  return out;
}

std::vector<Bgra> bgr_ramp(std::uint32_t w, std::uint32_t h) {
  std::vector<Bgra> out;
  // This is the decoder's expected output for rgb_ramp: red and blue swapped and alpha 255.
  for (std::uint32_t i = 0; i < w * h; ++i) {
    out.push_back({std::uint8_t(i * 3 + 2), std::uint8_t(i * 3 + 1), std::uint8_t(i * 3), 255});
  }
  return out;
}

void PrintTo(const ExpansionCase& c, std::ostream* os) {
  *os << c.name;
}

class PngExpansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(PngExpansion, DecodesToOpaqueBgra) {
  const ExpansionCase& c = GetParam();
  Bytes file = test::make_png(c.spec);
  auto image = decode_png(file);
  // ASSERT stops before the error-holding result is dereferenced and prints its text.
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, c.spec.width);
  EXPECT_EQ(image->height, c.spec.height);
  EXPECT_EQ(pixels_of(*image), c.expected);
}

// Worked expansions. grey1 reads bits 1,0,1 as 255,0,255. grey2 reads 0,1,2,3 scaled by 85 to
// 0,85,170,255. grey4 reads 0x3f as nibbles 3 and 15, scaled by 17 to 51 and 255. palette8 index 1
// picks 100,150,200, written as 200,150,100.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngExpansion,
    ::testing::Values(
        ExpansionCase{"grey8",
                      spec(3, 1, 8, 0, {0, 77, 255}),
                      {{0, 0, 0, 255}, {77, 77, 77, 255}, {255, 255, 255, 255}}},
        ExpansionCase{"grey1",
                      spec(3, 1, 1, 0, {0b10100000}),
                      {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        ExpansionCase{
            "grey2",
            spec(4, 1, 2, 0, {0b00011011}),
            {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
        ExpansionCase{"grey4", spec(2, 1, 4, 0, {0x3f}), {{51, 51, 51, 255}, {255, 255, 255, 255}}},
        ExpansionCase{"grey16_keeps_high_byte",
                      spec(2, 1, 16, 0, {0x12, 0xff, 0xab, 0x00}),
                      {{0x12, 0x12, 0x12, 255}, {0xab, 0xab, 0xab, 255}}},
        ExpansionCase{"grey_alpha8_drops_alpha",
                      spec(2, 1, 8, 4, {10, 0, 200, 128}),
                      {{10, 10, 10, 255}, {200, 200, 200, 255}}},
        ExpansionCase{"grey_trns_adds_alpha",
                      with_trns(spec(2, 1, 8, 0, {5, 9}), {0, 5}),
                      {{5, 5, 5, 255}, {9, 9, 9, 255}}},
        ExpansionCase{"rgb8_swaps_to_bgr",
                      spec(2, 1, 8, 2, {1, 2, 3, 250, 251, 252}),
                      {{3, 2, 1, 255}, {252, 251, 250, 255}}},
        ExpansionCase{"rgb16_keeps_high_byte",
                      spec(1, 1, 16, 2, {0x11, 0x99, 0x22, 0x88, 0x33, 0x77}),
                      {{0x33, 0x22, 0x11, 255}}},
        ExpansionCase{"rgb_trns",
                      with_trns(spec(1, 1, 8, 2, {7, 8, 9}), {0, 7, 0, 8, 0, 9}),
                      {{9, 8, 7, 255}}},
        ExpansionCase{"rgba8_transparent_keeps_colour",
                      spec(2, 1, 8, 6, {10, 20, 30, 0, 40, 50, 60, 255}),
                      {{30, 20, 10, 255}, {60, 50, 40, 255}}},
        ExpansionCase{"rgba16", spec(1, 1, 16, 6, {1, 0, 2, 0, 3, 0, 0, 0}), {{3, 2, 1, 255}}},
        ExpansionCase{"palette8",
                      with_palette(spec(2, 1, 8, 3, {1, 0}), {9, 8, 7, 100, 150, 200}),
                      {{200, 150, 100, 255}, {7, 8, 9, 255}}},
        ExpansionCase{
            "palette2_with_trns",
            with_palette(spec(3, 1, 2, 3, {0b00011000}), {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 128}),
            {{3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 255}}},
        ExpansionCase{"interlaced_rgb", interlaced(spec(9, 9, 8, 2, rgb_ramp(9, 9))),
                      bgr_ramp(9, 9)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// make_png_claiming writes a header that claims the given size, so this checks that the refusal
// comes from the header alone.
TEST(PngReader, RefusesPicturesBeyondTheLimitBeforeAllocating) {
  // 100000 × 100000 RGBA would need 40 GB; the file is a few dozen bytes.
  auto huge = decode_png(test::make_png_claiming(100000, 100000));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "PNG demasiado grande");

  // Sizes that overflow a 64-bit computation, or whose single row alone is gigabytes.
  for (auto [w, h] : {std::pair{0x7fffffffu, 0x7fffffffu}, std::pair{0x7fffffffu, 1u},
                      std::pair{1u, 0x7fffffffu}}) {
    // Grey, RGB and RGBA give different bytes per pixel, so each is checked against the overflow
    // cases.
    for (int type : {0, 2, 6}) {
      auto refused = decode_png(test::make_png_claiming(w, h, type));
      ASSERT_FALSE(refused.has_value()) << w << "x" << h << " type " << type;
      EXPECT_EQ(refused.error(), "PNG demasiado grande");
    }
  }
}

TEST(PngReader, LimitCountsThePictureAndTheRowBuffers) {
  // 4 × 2 RGB: 24 decoded bytes and 16 × (4 + 8) bytes of row buffers.
  Bytes file = test::make_png(spec(4, 2, 8, 2, Bytes(24, 100)));
  // 24 + 16 × 12 = 216 is accepted at exactly the limit, and 215 is refused, so the limit is
  // inclusive.
  EXPECT_TRUE(decode_png(file, 216).has_value());
  auto over = decode_png(file, 215);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "PNG demasiado grande");
}

TEST(PngReader, VeryWideButSmallPictureIsRead) {
  // Within the byte limit a side may exceed a million pixels.
  Bytes file = test::make_png(spec(1'500'000, 1, 8, 0, Bytes(1'500'000, 42)));
  auto image = decode_png(file);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, 1'500'000u);
  // Index 4 × 1'499'999 is the blue byte of the last pixel, and grey 42 expands to 42 in each
  // colour byte.
  EXPECT_EQ(image->pixels[4 * 1'499'999], 42);
}

TEST(PngReader, DamagedFilesGiveTheDecodersText) {
  Bytes good = test::make_png(spec(2, 2, 8, 2, Bytes(12, 1)));

  // Only a non-empty error is required here, because the text for a bad signature comes from the
  // decoder.
  auto not_png = decode_png(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', '!'});
  ASSERT_FALSE(not_png.has_value());
  EXPECT_FALSE(not_png.error().empty());

  auto empty = decode_png(Bytes{});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "PNG incompleto: el archivo termina antes de tiempo");

  // The cuts keep only the signature, stop inside the header chunk, or remove the file's closing
  // bytes.
  for (std::size_t cut : {std::size_t{8}, std::size_t{20}, good.size() - 20}) {
    auto truncated = decode_png(std::span(good).first(cut));
    EXPECT_FALSE(truncated.has_value()) << "cut at " << cut;
  }

  // Offset 29 is the 8-byte signature plus 4 length bytes, 4 type bytes and 13 bytes of IHDR data,
  // which is the first byte of the IHDR CRC.
  Bytes bad_crc = good;
  bad_crc[8 + 8 + 13] ^= 0xff;  // the IHDR checksum
  auto crc = decode_png(bad_crc);
  ASSERT_FALSE(crc.has_value());
  EXPECT_FALSE(crc.error().empty());
}

// A file whose image data falls short of what its header claims is refused, whatever its kind
// of pixels, never handed on with rows it never had.
TEST(PngReader, MissingImageDataNeverCrashes) {
  for (int color_type : {0, 2, 4, 6}) {
    for (auto [width, height] : {std::pair<std::uint32_t, std::uint32_t>{100, 100}, {1, 5000}}) {
      // The claimed size is larger than the image data the file carries.
      auto short_data = decode_png(test::make_png_claiming(width, height, color_type));
      // The expected result converts to false when it holds an error.
      ASSERT_FALSE(short_data) << color_type << " " << width << "×" << height;
      EXPECT_FALSE(short_data.error().empty());
    }
  }
}

// Gives each test its own temporary folder, named with the run's random seed and the test name so
// that concurrent or repeated runs do not share one.
class PngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("png_reader_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // remove_all deletes the folder with everything written into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PngFile, ReadsAFileFromDisk) {
  // Larger than the 8 KiB read buffer, so the file is read in several pieces.
  Bytes samples(200 * 150 * 3);
  // A varying byte pattern, so that a swap of red and blue shows in the checks below.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t(i * 7919 >> 3);
  Bytes file = test::make_png(spec(200, 150, 8, 2, samples));
  auto path = dir_ / "sale.png";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  auto image = read_png_file(path);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, 200u);
  EXPECT_EQ(image->height, 150u);
  // The first pixel's RGB samples sit at 0..2. Blue, the decoded byte 0, must come from sample 2,
  // and red, byte 2, from sample 0.
  EXPECT_EQ(image->pixels[0], samples[2]);
  EXPECT_EQ(image->pixels[2], samples[0]);
}

TEST_F(PngFile, OpeningFailuresGiveTheSystemsText) {
  EXPECT_EQ(read_png_file(dir_ / "missing.png").error(), "No such file or directory (os error 2)");
  // An empty path gives the same error as a missing file, and a folder gives its own system error.
  EXPECT_EQ(read_png_file("").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_png_file(dir_).error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace mercavo
