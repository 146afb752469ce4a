/*
 * Scans raw ESC/POS bytes for bit-image commands in both column and raster form. Each one becomes
 * a black-and-white band, and the bands are stacked top to bottom into one gray picture. Pixel
 * budgets bound both the bands and the result.
 */
#include "escpos/escpos_raster.hpp"

#include <algorithm>

namespace mercavo {
namespace {

// The total pixels of all bands; the first band that would exceed what is left ends the scan,
// keeping the bands before it.
constexpr std::uint64_t kBandBudget = 4'000'000;
// The stacked picture's width times height, which can exceed the bands' sum when their widths
// differ.
constexpr std::uint64_t kMaxPicture = 8'000'000;

struct Band {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 255 white, 0 black
};

std::uint8_t byte_at(std::string_view data, std::uint64_t i) {
  return static_cast<std::uint8_t>(data[i]);
}

// ESC * m nL nH: n columns of 1 byte (8 dots) or 3 bytes (24 dots), each byte top to bottom.
Band column_band(std::string_view data, std::uint64_t start, std::uint32_t columns,
                 std::uint32_t bytes_per_column) {
  Band band{columns, 8 * bytes_per_column, {}};
  band.pixels.assign(std::size_t{band.width} * band.height, 255);
  for (std::uint32_t u = 0; u < columns; ++u) {
    for (std::uint32_t k = 0; k < bytes_per_column; ++k) {
      const std::uint8_t bits = byte_at(data, start + std::uint64_t{u} * bytes_per_column + k);
      for (std::uint32_t bit = 0; bit < 8; ++bit) {
        // Byte k of column u covers rows 8k to 8k+7, with its high bit on top.
        if (bits & (0x80u >> bit)) band.pixels[std::size_t{(8 * k + bit)} * band.width + u] = 0;
      }
    }
  }
  return band;
}

// GS v 0: rows of width_bytes bytes, each byte left to right.
Band raster_band(std::string_view data, std::uint64_t start, std::uint32_t width_bytes,
                 std::uint32_t rows) {
  Band band{8 * width_bytes, rows, {}};
  band.pixels.assign(std::size_t{band.width} * band.height, 255);
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t xb = 0; xb < width_bytes; ++xb) {
      const std::uint8_t bits = byte_at(data, start + std::uint64_t{y} * width_bytes + xb);
      if (bits == 0) continue;
      for (std::uint32_t bit = 0; bit < 8; ++bit) {
        // The high bit is the leftmost of the byte's eight pixels.
        if (bits & (0x80u >> bit)) band.pixels[std::size_t{y} * band.width + 8 * xb + bit] = 0;
      }
    }
  }
  return band;
}

}  // namespace

std::optional<SpoolImage> extract_escpos_raster(std::string_view data) {
  std::vector<Band> bands;
  std::uint64_t budget = kBandBudget;
  const std::uint64_t n = data.size();
  std::uint64_t a = 0;
  while (a + 1 < n) {
    const std::uint8_t b0 = byte_at(data, a);
    const std::uint8_t b1 = byte_at(data, a + 1);
    // Column form ESC * m nL nH. Example: m 33 with nL 0x80 and nH 0x01 gives 384 columns of 3
    // bytes, 1152 data bytes and a 384 x 24 band.
    if (b0 == 0x1B && b1 == 0x2A && a + 4 < n) {
      const std::uint8_t m = byte_at(data, a + 2);
      const std::uint32_t columns = byte_at(data, a + 3) + 256u * byte_at(data, a + 4);
      const std::uint32_t per_column = m >= 32 ? 3 : 1;
      const std::uint64_t end = a + 5 + std::uint64_t{columns} * per_column;
      if (columns >= 1 && columns <= 4000 && end <= n) {
        const std::uint64_t pixels = std::uint64_t{columns} * 8 * per_column;
        if (pixels > budget) break;
        budget -= pixels;
        bands.push_back(column_band(data, a + 5, columns, per_column));
        a = end;
        continue;
      }
    } else if (b0 == 0x1D && b1 == 0x76 && a + 7 < n && byte_at(data, a + 2) == 0x30) {
      const std::uint32_t width_bytes = byte_at(data, a + 4) + 256u * byte_at(data, a + 5);
      const std::uint32_t rows = byte_at(data, a + 6) + 256u * byte_at(data, a + 7);
      const std::uint64_t end = a + 8 + std::uint64_t{width_bytes} * rows;
      if (width_bytes >= 1 && width_bytes <= 1000 && rows >= 1 && rows <= 20000 && end <= n) {
        const std::uint64_t pixels = std::uint64_t{width_bytes} * 8 * rows;
        if (pixels > budget) break;
        budget -= pixels;
        bands.push_back(raster_band(data, a + 8, width_bytes, rows));
        a = end;
        continue;
      }
    }
    // Bytes that start no command, or whose counts are out of range or run past the data, are
    // stepped over one at a time.
    ++a;
  }
  if (bands.empty()) return std::nullopt;

  std::uint64_t width = 0;
  std::uint64_t height = 0;
  for (const auto& band : bands) {
    width = std::max<std::uint64_t>(width, band.width);
    height += band.height;
  }
  // Example: an 8000 x 100 band and an 8 x 20000 band pass the band budget together, but they
  // stack to 8000 x 20100, so no picture is returned.
  if (width * height > kMaxPicture) return std::nullopt;
  SpoolImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.assign(static_cast<std::size_t>(width * height), 255);
  std::size_t top = 0;
  for (const auto& band : bands) {
    for (std::uint32_t y = 0; y < band.height; ++y) {
      // Narrower bands are copied to the left edge; the rest of their rows stays white.
      std::copy_n(band.pixels.begin() + std::ptrdiff_t(std::size_t{y} * band.width), band.width,
                  image.pixels.begin() + std::ptrdiff_t((top + y) * width));
    }
    top += band.height;
  }
  return image;
}

BgraImage spool_image_to_bgra(const SpoolImage& image) {
  BgraImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(image.pixels.size() * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint8_t g = image.pixels[i];
    // Each gray value fills blue, green and red alike, with full alpha, four bytes per pixel.
    out.pixels[4 * i] = g;
    out.pixels[4 * i + 1] = g;
    out.pixels[4 * i + 2] = g;
    out.pixels[4 * i + 3] = 255;
  }
  return out;
}

}  // namespace mercavo
