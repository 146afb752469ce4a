#pragma once
// Builds PNG files byte by byte, so tests can make every colour type, bit depth, palette,
// transparency chunk and interlacing, and files that lie about their size or are cut short.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mercavo::test {

using Bytes = std::vector<std::uint8_t>;

inline void put_u32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_chunk(Bytes& out, const char* type, const Bytes& body) {
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

inline Bytes deflate_bytes(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int bit_depth = 8;
  int color_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  bool interlaced = false;
  Bytes palette;       // PLTE body, three bytes an entry
  Bytes transparency;  // tRNS body; empty for none
  // Packed samples, row by row without filter bytes, each row padded to whole bytes.
  Bytes samples;
};

inline int channels_of(int color_type) {
  switch (color_type) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    default:
      return 4;
  }
}

inline std::size_t row_bytes_of(const PngSpec& spec, std::uint32_t width) {
  return (std::size_t{width} * channels_of(spec.color_type) * spec.bit_depth + 7) / 8;
}

// The filtered scanlines (filter 0 on every row); Adam7 passes when interlaced (8-bit and
// 16-bit samples only).
inline Bytes scanlines(const PngSpec& spec) {
  Bytes raw;
  const std::size_t full_row = row_bytes_of(spec, spec.width);
  if (!spec.interlaced) {
    for (std::uint32_t y = 0; y < spec.height; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), spec.samples.begin() + y * full_row,
                 spec.samples.begin() + (y + 1) * full_row);
    }
    return raw;
  }
  const int xs[] = {0, 4, 0, 2, 0, 1, 0}, ys[] = {0, 0, 4, 0, 2, 0, 1};
  const int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
  const std::size_t pixel = std::size_t(channels_of(spec.color_type)) * spec.bit_depth / 8;
  for (int pass = 0; pass < 7; ++pass) {
    for (std::uint32_t y = ys[pass]; y < spec.height; y += dy[pass]) {
      if (std::uint32_t(xs[pass]) >= spec.width) break;
      raw.push_back(0);
      for (std::uint32_t x = xs[pass]; x < spec.width; x += dx[pass]) {
        auto at = spec.samples.begin() + y * full_row + x * pixel;
        raw.insert(raw.end(), at, at + pixel);
      }
    }
  }
  return raw;
}

inline Bytes make_png(const PngSpec& spec) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_u32(ihdr, spec.width);
  put_u32(ihdr, spec.height);
  ihdr.push_back(static_cast<std::uint8_t>(spec.bit_depth));
  ihdr.push_back(static_cast<std::uint8_t>(spec.color_type));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(spec.interlaced ? 1 : 0);
  put_chunk(out, "IHDR", ihdr);
  if (!spec.palette.empty()) put_chunk(out, "PLTE", spec.palette);
  if (!spec.transparency.empty()) put_chunk(out, "tRNS", spec.transparency);
  put_chunk(out, "IDAT", deflate_bytes(scanlines(spec)));
  put_chunk(out, "IEND", {});
  return out;
}

// A file whose header declares width × height but whose data is a single tiny IDAT.
inline Bytes make_png_claiming(std::uint32_t width, std::uint32_t height, int color_type = 6) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(color_type), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", deflate_bytes(Bytes(64, 0)));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace mercavo::test
