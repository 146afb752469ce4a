/*
 * Turns a BGRA picture into words with boxes. Every entry point funnels into recognize_picture.
 * For a recogniser that sizes text itself, that function hands over the picture as it is;
 * otherwise it greys the picture and, when allowed and within the size limit, enlarges it 2x
 * first. The recogniser is always asked for a sparse layout with the caller's another_way value.
 * Its lines are flattened into TextItems: text repaired to valid UTF-8, blank words dropped, boxes
 * divided by the scale used.
 */
#include "capture/ocr_reader.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "capture/screen_recognizer.hpp"

namespace mercavo {
namespace {

// Used when the recogniser cannot tell its size limit.
constexpr std::uint32_t kDefaultMaxDimension = 10000;

// The recogniser's text as valid UTF-8: ill-formed sequences become U+FFFD.
std::string valid_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // U8_NEXT moves i past one code point, or past an ill-formed sequence and sets c negative. Each
  // ill-formed sequence becomes a single U+FFFD; well-formed bytes are copied unchanged.
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

bool is_blank(const std::string& text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // An empty text counts as blank, so words the recogniser returns empty are dropped too.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

// The grey picture the recogniser reads: one byte a pixel.
std::vector<std::uint8_t> grey_pixels(const BgraImage& picture) {
  // The caller must supply width * height * 4 bytes; recognize_picture checks this before either
  // call. Bytes are read as blue, green, red, and alpha is ignored.
  const std::size_t count = std::size_t{picture.width} * picture.height;
  std::vector<std::uint8_t> grey(count);
  const std::uint8_t* p = picture.pixels.data();
  for (std::size_t i = 0; i < count; ++i, p += 4) grey[i] = ocr_grey_value(p[0], p[1], p[2]);
  return grey;
}

// The recognised words as items, boxes divided by the scale the picture was read at.
std::vector<TextItem> items_of(const std::vector<platform::OcrLine>& lines, float scale) {
  std::vector<TextItem> items;
  for (const platform::OcrLine& line : lines) {
    for (const platform::OcrWord& word : line.words) {
      // Repaired before the blank test, so is_blank only ever sees valid UTF-8.
      std::string text = valid_utf8(word.text);
      if (is_blank(text)) continue;
      items.push_back({std::move(text), word.x / scale, word.y / scale, word.width / scale,
                       word.height / scale});
    }
  }
  return items;
}

}  // namespace

std::uint8_t ocr_grey_value(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  // Worked example: pure red (b 0, g 0, r 255) gives g = 7650 / 100 = 76, and hi − lo = 255, so it
  // returns (76 + 0) / 4 = 19, dark. White or any grey has hi − lo = 0 and keeps g.
  const int g = (30 * red + 59 * green + 11 * blue) / 100;
  const int lo = std::min({blue, green, red});
  const int hi = std::max({blue, green, red});
  // A strongly coloured pixel is pulled toward its darkest channel.
  if (hi >= 121 && hi - lo >= 36) return static_cast<std::uint8_t>((g + 3 * lo) / 4);
  return static_cast<std::uint8_t>(g);
}

BgraImage upscale_bilinear_2x(const BgraImage& picture) {
  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  BgraImage out;
  out.width = w * 2;
  out.height = h * 2;
  // An empty picture gives an empty result with doubled (still zero) sizes and no pixels.
  if (w == 0 || h == 0) return out;

  const std::size_t row_bytes = std::size_t{w} * 4;
  const std::vector<std::uint8_t>* source = &picture.pixels;
  std::vector<std::uint8_t> padded;
  // A short buffer is copied and padded with zeros so every tap below reads inside it.
  if (picture.pixels.size() < row_bytes * h) {
    padded = picture.pixels;
    padded.resize(row_bytes * h, 0);
    source = &padded;
  }
  const std::uint8_t* src = source->data();

  struct Tap {
    std::uint32_t lo, hi;
    float f;
  };
  // Output index i maps to source position (i + 0.5) / 2 − 0.5, with weight f toward hi. Worked
  // example: i = 0 gives −0.25, clamped to f = 0, a copy of the edge; i = 1 gives 0.25; i = 2
  // gives 0.75 between source 0 and 1. The last index lands on w − 0.75, where lo and hi are both
  // w − 1. A size of 1 has hi = 0.
  auto taps = [](std::uint32_t size) {
    std::vector<Tap> result(std::size_t{size} * 2);
    for (std::uint32_t i = 0; i < size * 2; ++i) {
      const float s = (static_cast<float>(i) + 0.5f) * 0.5f - 0.5f;
      const float floor_s = std::floor(s);
      const std::uint32_t lo = floor_s < 0.0f ? 0 : static_cast<std::uint32_t>(floor_s);
      const std::uint32_t hi = std::min(lo + 1, size - 1);
      const float f = std::clamp(s - static_cast<float>(lo), 0.0f, 1.0f);
      result[i] = {lo, hi, f};
    }
    return result;
  };
  const std::vector<Tap> xs = taps(w);
  const std::vector<Tap> ys = taps(h);

  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  std::uint8_t* dst = out.pixels.data();
  for (const Tap& y : ys) {
    const std::uint8_t* row0 = src + y.lo * row_bytes;
    const std::uint8_t* row1 = src + y.hi * row_bytes;
    const float fy = y.f;
    for (const Tap& x : xs) {
      const float fx = x.f;
      for (std::size_t ch = 0; ch < 4; ++ch) {
        const float p00 = row0[x.lo * 4 + ch], p01 = row0[x.hi * 4 + ch];
        const float p10 = row1[x.lo * 4 + ch], p11 = row1[x.hi * 4 + ch];
        // fx blends the lo and hi columns and fy blends the two rows.
        const float v =
            (p11 * fx + p10 * (1.0f - fx)) * fy + (p01 * fx + p00 * (1.0f - fx)) * (1.0f - fy);
        *dst++ = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

namespace {

std::expected<std::vector<TextItem>, std::string> recognize_picture(
    platform::TextRecognizer& recognizer, const BgraImage& picture, bool allow_upscale,
    unsigned another_way) {
  const std::uint32_t limit = recognizer.max_image_dimension().value_or(kDefaultMaxDimension);
  // Products in 64 bits so doubling a huge width cannot wrap before the comparison with the limit.
  const bool upscale = allow_upscale && !recognizer.sizes_text_itself() &&
                       std::uint64_t{picture.width} * 2 <= limit &&
                       std::uint64_t{picture.height} * 2 <= limit;
  // Boxes from the enlarged picture are divided by this to land back in the caller's pixels.
  const float scale = upscale ? 2.0f : 1.0f;

  // Checked before either path, so the grey conversion and the span below never read past the
  // buffer.
  if (picture.pixels.size() / 4 < std::size_t{picture.width} * picture.height)
    return std::unexpected(
        std::string("La imagen está incompleta: tiene menos datos que píxeles."));
  if (recognizer.sizes_text_itself()) {
    // It measures the text and sets its own shades: it gets the picture as it is.
    auto lines = recognizer.recognize({std::span<const std::uint8_t>(picture.pixels)
                                           .first(std::size_t{picture.width} * picture.height * 4),
                                       picture.width, picture.height, platform::PixelFormat::bgra8},
                                      {platform::TextLayout::sparse, {}, another_way});
    if (!lines) return std::unexpected(std::move(lines.error()));
    return items_of(*lines, 1.0f);
  }
  std::vector<std::uint8_t> grey;
  std::uint32_t width = picture.width;
  std::uint32_t height = picture.height;
  if (upscale) {
    // The enlarged copy lives only until its grey bytes are taken.
    const BgraImage work = upscale_bilinear_2x(picture);
    grey = grey_pixels(work);
    width = work.width;
    height = work.height;
  } else {
    grey = grey_pixels(picture);
  }

  auto lines = recognizer.recognize({grey, width, height, platform::PixelFormat::grey8},
                                    {platform::TextLayout::sparse, {}, another_way});
  if (!lines) return std::unexpected(std::move(lines.error()));

  return items_of(*lines, scale);
}

}  // namespace

std::expected<std::vector<TextItem>, std::string> run_windows_ocr(
    platform::TextRecognizer& recognizer, const BgraImage& picture, bool allow_upscale) {
  // The three-argument form passes 0 as another_way; the four-argument form passes the caller's
  // value.
  return recognize_picture(recognizer, picture, allow_upscale, 0);
}

std::expected<std::vector<TextItem>, std::string> run_windows_ocr(
    platform::TextRecognizer& recognizer, const BgraImage& picture, bool allow_upscale,
    unsigned another_way) {
  return recognize_picture(recognizer, picture, allow_upscale, another_way);
}

std::expected<std::vector<TextItem>, std::string> run_windows_ocr(const BgraImage& picture,
                                                                  bool allow_upscale) {
  return run_windows_ocr(screen_text_recognizer(), picture, allow_upscale);
}

std::expected<std::vector<TextItem>, std::string> ocr_image(platform::TextRecognizer& recognizer,
                                                            const BgraImage& picture) {
  // Worked example: 1366 × 768 may be enlarged, 1920 × 1080 or 1400 × 600 may not. Enlarging still
  // depends on the size limit and on whether the recogniser sizes text itself.
  return run_windows_ocr(recognizer, picture, picture.width < 1400 && picture.height < 900);
}

std::expected<std::vector<TextItem>, std::string> ocr_image(const BgraImage& picture) {
  return ocr_image(screen_text_recognizer(), picture);
}

std::expected<std::vector<TextItem>, std::string> ocr_image(platform::TextRecognizer& recognizer,
                                                            const BgraImage& picture,
                                                            unsigned another_way) {
  return recognize_picture(recognizer, picture, picture.width < 1400 && picture.height < 900,
                           another_way);
}

}  // namespace mercavo
