// Recognition of pictures through a scripted recogniser: what the recogniser is given (grey,
// enlarged or not) and what becomes of its words.

#include "capture/ocr_reader.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_text_recognizer.hpp"

namespace mercavo {
namespace {

using platform::FakeTextRecognizer;
using platform::OcrLine;
using platform::OcrWord;

// Fills width × height pixels, each pushed as the four bytes b, g, r, a, so the buffer is always
// exactly 4 × width × height bytes and every pixel is the same colour.
BgraImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t b = 255,
                std::uint8_t g = 255, std::uint8_t r = 255, std::uint8_t a = 255) {
  BgraImage image;
  image.width = width;
  image.height = height;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    image.pixels.insert(image.pixels.end(), {b, g, r, a});
  return image;
}

// One channel of a one-row picture, the other channels 0.
BgraImage row_of(std::vector<std::uint8_t> blue) {
  // All four channels start at 0, so only the blue bytes written below carry values.
  BgraImage image = solid(static_cast<std::uint32_t>(blue.size()), 1, 0, 0, 0, 0);
  for (std::size_t i = 0; i < blue.size(); ++i) image.pixels[i * 4] = blue[i];
  return image;
}

// Takes every fourth byte from offset 0, which is the blue channel of each pixel in row order.
std::vector<std::uint8_t> blue_of(const BgraImage& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i]);
  return out;
}

// The table pins both switches: a top channel of 121 or a spread of 36 gives the darkened value,
// while 120 or 35 keeps plain g.
TEST(OcrGrey, ValueTable) {
  struct Case {
    std::uint8_t b, g, r, want;
    const char* why;
  } cases[] = {
      {0, 0, 255, 19, "pure red: g 76 pulled toward its darkest channel 0"},
      {128, 128, 128, 128, "mid grey stays"},
      {120, 0, 0, 13, "dark blue: highest channel below 121, plain g"},
      {255, 255, 255, 255, "white"},
      {0, 0, 0, 0, "black"},
      {100, 100, 136, 102, "spread of exactly 36 counts as strong: (110 + 300) / 4"},
      {100, 100, 135, 110, "spread of 35: plain g"},
      {0, 0, 121, 9, "red 121 is strong: (36 + 0) / 4"},
      {0, 0, 120, 36, "red 120 is not: plain g"},
  };
  for (const Case& c : cases) EXPECT_EQ(ocr_grey_value(c.b, c.g, c.r), c.want) << c.why;
}

TEST(OcrGrey, RecogniserGetsOneGreyBytePerPixel) {
  BgraImage picture = solid(3, 1);
  // The fourth byte of each pixel is alpha (7, 0, 99); the expected grey bytes 19, 128, 13 match
  // the value table whatever the alpha is.
  const std::uint8_t pixels[] = {0, 0, 255, 7, 128, 128, 128, 0, 120, 0, 0, 99};
  picture.pixels.assign(std::begin(pixels), std::end(pixels));
  FakeTextRecognizer fake;
  ASSERT_TRUE(run_windows_ocr(fake, picture, false));
  ASSERT_EQ(fake.call_count(), 1u);
  const auto call = fake.calls()[0];
  EXPECT_EQ(call.format, platform::PixelFormat::grey8);
  EXPECT_EQ(call.width, 3u);
  EXPECT_EQ(call.height, 1u);
  EXPECT_EQ(call.bytes, (std::vector<std::uint8_t>{19, 128, 13}));
  EXPECT_EQ(picture.pixels, std::vector<std::uint8_t>(std::begin(pixels), std::end(pixels)))
      << "the caller's picture is not changed";
}

TEST(Upscale, ExactBilinearValues) {
  // Output columns sample at -0.25 (clamped to the edge), 0.25, 0.75 and 1.25 (clamped).
  EXPECT_EQ(blue_of(upscale_bilinear_2x(row_of({0, 255}))),
            (std::vector<std::uint8_t>{0, 64, 191, 255, 0, 64, 191, 255}));
  // Halves round away from zero: 0.5 -> 1, 1.5 -> 2.
  EXPECT_EQ(blue_of(upscale_bilinear_2x(row_of({0, 2}))),
            (std::vector<std::uint8_t>{0, 1, 2, 2, 0, 1, 2, 2}));
}

// A uniform picture blends to itself, so every output pixel keeps all four input channels, and the
// buffer is 6 × 4 pixels of 4 bytes.
TEST(Upscale, SizesAndChannels) {
  const BgraImage out = upscale_bilinear_2x(solid(3, 2, 10, 20, 30, 40));
  EXPECT_EQ(out.width, 6u);
  EXPECT_EQ(out.height, 4u);
  ASSERT_EQ(out.pixels.size(), 6u * 4 * 4);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    EXPECT_EQ(out.pixels[i], 10);
    EXPECT_EQ(out.pixels[i + 1], 20);
    EXPECT_EQ(out.pixels[i + 2], 30);
    EXPECT_EQ(out.pixels[i + 3], 40) << "alpha is scaled like the others";
  }
}

// Output rows sample at -0.25 (clamped to 0), 0.25 (0.75 × 0 + 0.25 × 200 = 50), 0.75 (150) and
// 1.25 (clamped to 200). Each value appears twice because the single column doubles to two.
TEST(Upscale, VerticalBlend) {
  BgraImage column = solid(1, 2, 0, 0, 0, 0);
  column.pixels[4] = 200;  // second row's blue
  EXPECT_EQ(blue_of(upscale_bilinear_2x(column)),
            (std::vector<std::uint8_t>{0, 0, 50, 50, 150, 150, 200, 200}));
}

// Zero in either side still doubles the sizes, but produces no pixel bytes.
TEST(Upscale, EmptyPictures) {
  for (auto [w, h] : {std::pair{0u, 5u}, {5u, 0u}, {0u, 0u}}) {
    BgraImage picture;
    picture.width = w;
    picture.height = h;
    const BgraImage out = upscale_bilinear_2x(picture);
    EXPECT_EQ(out.width, 2 * w);
    EXPECT_EQ(out.height, 2 * h);
    EXPECT_TRUE(out.pixels.empty());
  }
}

// The last output pixel samples only the missing second row, so it reads 0, while the first
// samples only the first row and keeps 100.
TEST(Upscale, ShortBufferReadsAsZero) {
  BgraImage picture = solid(2, 2, 100, 100, 100, 100);
  picture.pixels.resize(8);  // the second row is missing
  const BgraImage out = upscale_bilinear_2x(picture);
  ASSERT_EQ(out.pixels.size(), 4u * 4 * 4);
  EXPECT_EQ(out.pixels[0], 100);
  EXPECT_EQ(out.pixels[out.pixels.size() - 4], 0);
}

// limit is the recogniser's largest accepted side, where nullopt means it is not known. allow is
// passed to run_windows_ocr, and enlarged is whether the recogniser should see twice the size.
struct ScaleCase {
  std::uint32_t width, height;
  std::optional<std::uint32_t> limit;
  bool allow;
  bool enlarged;
  const char* why;
};

TEST(RunOcr, EnlargesWhenAllowedAndWithinTheLimit) {
  const ScaleCase cases[] = {
      {1200, 800, std::nullopt, true, true, "unknown limit counts as 10000"},
      {1200, 800, 10000, false, false, "not allowed"},
      {1200, 800, 2400, true, true, "twice the size exactly at the limit"},
      {1200, 800, 2399, true, false, "twice the width over the limit"},
      {800, 1200, 2399, true, false, "twice the height over the limit"},
      {5001, 10, std::nullopt, true, false, "twice the width over 10000"},
  };
  for (const ScaleCase& c : cases) {
    FakeTextRecognizer fake;
    fake.set_max_image_dimension(c.limit);
    // The word box is x 100, y 50, width 40, height 20 in the recogniser's pixels. When the
    // picture was enlarged, every coordinate comes back halved to match the caller's picture.
    fake.push_words({{"Total", 100, 50, 40, 20}});
    auto items = run_windows_ocr(fake, solid(c.width, c.height), c.allow);
    ASSERT_TRUE(items) << c.why;
    const auto call = fake.calls().at(0);
    const std::uint32_t factor = c.enlarged ? 2 : 1;
    EXPECT_EQ(call.width, c.width * factor) << c.why;
    EXPECT_EQ(call.height, c.height * factor) << c.why;
    ASSERT_EQ(items->size(), 1u);
    const float back = c.enlarged ? 0.5f : 1.0f;
    EXPECT_FLOAT_EQ((*items)[0].x, 100 * back) << c.why;
    EXPECT_FLOAT_EQ((*items)[0].y, 50 * back) << c.why;
    EXPECT_FLOAT_EQ((*items)[0].width, 40 * back) << c.why;
    EXPECT_FLOAT_EQ((*items)[0].height, 20 * back) << c.why;
  }
}

TEST(RunOcr, EnlargedPictureIsTheGreyOfTheUpscale) {
  // Every pixel of the 4 × 2 upscale stays pure red, so all 8 grey bytes take red's value of 19.
  const BgraImage picture = solid(2, 1, 0, 0, 255);  // pure red
  FakeTextRecognizer fake;
  ASSERT_TRUE(run_windows_ocr(fake, picture, true));
  EXPECT_EQ(fake.calls().at(0).bytes, std::vector<std::uint8_t>(8, 19));
}

// ocr_image decides the enlarging by size alone: it needs the width below 1400 and the height
// below 900, so either side reaching its bound stops it.
TEST(OcrImage, EnlargesOnlyBelow1400By900) {
  const ScaleCase cases[] = {
      {1399, 899, std::nullopt, true, true, "just below both"},
      {1400, 500, std::nullopt, true, false, "exactly 1400 wide"},
      {500, 900, std::nullopt, true, false, "exactly 900 high"},
      {1366, 768, std::nullopt, true, true, "a laptop screen"},
  };
  for (const ScaleCase& c : cases) {
    FakeTextRecognizer fake;
    ASSERT_TRUE(ocr_image(fake, solid(c.width, c.height)));
    EXPECT_EQ(fake.calls().at(0).width, c.enlarged ? c.width * 2 : c.width) << c.why;
  }
}

TEST(RunOcr, WordsInWalkOrderWithBlankWordsSkipped) {
  FakeTextRecognizer fake;
  // The space, the tab / no-break / em space word and the empty word are all dropped, as is the
  // empty middle line. The remaining words keep their line-by-line, left-to-right order.
  fake.push(std::vector<OcrLine>{
      {{{"Cant.", 1, 1, 5, 5}, {" ", 7, 1, 2, 5}, {"Descripción", 10, 1, 30, 5}}},
      {},
      {{{"\t\u00a0\u2003", 1, 9, 5, 5}, {" 12.50 ", 20, 9, 10, 5}, {"", 31, 9, 1, 1}}},
  });
  auto items = run_windows_ocr(fake, solid(50, 20), false);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].text, "Cant.");
  EXPECT_EQ((*items)[1].text, "Descripción");
  EXPECT_EQ((*items)[2].text, " 12.50 ") << "kept exactly as recognised, not trimmed";
  EXPECT_FLOAT_EQ((*items)[2].x, 20);
}

TEST(RunOcr, IllFormedTextBecomesReplacementCharacters) {
  FakeTextRecognizer fake;
  // A lead byte cut off at the end ("\xC3") and a byte that can never start a character ("\xFF")
  // each become one U+FFFD.
  fake.push_words({{"Az\xC3", 0, 0, 1, 1}, {"\xFF", 2, 0, 1, 1}});
  auto items = run_windows_ocr(fake, solid(4, 4), false);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].text, "Az\uFFFD");
  EXPECT_EQ((*items)[1].text, "\uFFFD");
}

TEST(RunOcr, RecogniserErrorsPassThrough) {
  // Whether the error is the missing-language constant or any other text, ocr_image returns it
  // unchanged.
  for (std::string error : {std::string(platform::kOcrMissingLanguage),
                            std::string("El reconocimiento de texto no pudo leer la imagen.")}) {
    FakeTextRecognizer fake;
    fake.push(error);
    auto items = ocr_image(fake, solid(10, 10));
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), error);
  }
}

TEST(RunOcr, ShortPixelBufferIsAnErrorWithoutRecognition) {
  for (bool allow : {false, true}) {
    BgraImage picture = solid(10, 10);
    // One byte short of 4 × 10 × 10 is enough to be rejected, both with and without enlarging. The
    // check comes before any call to the recogniser.
    picture.pixels.resize(picture.pixels.size() - 1);
    FakeTextRecognizer fake;
    auto items = run_windows_ocr(fake, picture, allow);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), "La imagen está incompleta: tiene menos datos que píxeles.");
    EXPECT_EQ(fake.call_count(), 0u);
  }
}

TEST(RunOcr, EmptyPictureGoesToTheRecogniser) {
  FakeTextRecognizer fake;
  fake.push("vacía");
  // An empty picture is not rejected by run_windows_ocr: the recogniser is called, and its error
  // is what the caller gets.
  auto items = run_windows_ocr(fake, BgraImage{}, true);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), "vacía");
}

TEST(SpoolPage, EnlargesNarrowPagesBeforeRecognition) {
  struct Case {
    std::uint32_t width, height, seen_width, seen_height;
    const char* why;
  } cases[] = {
      {799, 100, 1598, 200, "799 wide: enlarged once, then too wide for a second time"},
      {800, 100, 1600, 200, "800 wide: left as is, then enlarged by the recognition"},
      {576, 400, 2304, 1600, "a receipt: enlarged to 1152 x 800, then once more"},
      {1500, 1000, 1500, 1000, "a large page is never enlarged"},
  };
  for (const Case& c : cases) {
    FakeTextRecognizer fake;
    ocr_spool_page(fake, solid(c.width, c.height));
    ASSERT_EQ(fake.call_count(), 1u) << c.why;
    EXPECT_EQ(fake.calls()[0].width, c.seen_width) << c.why;
    EXPECT_EQ(fake.calls()[0].height, c.seen_height) << c.why;
  }
}

TEST(SpoolPage, WordsBecomeRows) {
  FakeTextRecognizer fake;
  // A 576-wide page is seen at four times its size; rows group in the 1152-wide picture.
  fake.push(std::vector<OcrLine>{
      {{{"$18.00", 1600, 40, 100, 28}, {"Coca", 40, 40, 70, 28}, {"Cola", 120, 42, 60, 26}}},
      {{{"TOTAL", 40, 100, 90, 28}, {"$18.00", 1600, 100, 100, 28}}},
  });
  // Within a row, words are put left to right and joined by two spaces: "$18.00" is pushed first
  // but comes last. "Cola" at y 42 joins the y 40 row, while the words at y 100 form a second row.
  EXPECT_EQ(ocr_spool_page(fake, solid(576, 400)),
            (std::vector<std::string>{"Coca  Cola  $18.00", "TOTAL  $18.00"}));
}

TEST(SpoolPage, FailedRecognitionGivesNoRows) {
  FakeTextRecognizer fake;
  fake.push(std::string(platform::kOcrMissingLanguage));
  // A failed recognition gives an empty list of rows rather than an error.
  EXPECT_TRUE(ocr_spool_page(fake, solid(576, 400)).empty());
}

}  // namespace
}  // namespace mercavo
