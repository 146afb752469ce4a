#pragma once
// The bit images of raw ESC/POS data (ESC * columns and GS v 0 rasters), stacked into one grey
// picture so that a receipt printed as an image can be read by OCR. Lengths and sizes in the
// data are checked before anything is read or allocated: at most 4,000,000 pixels of bands and
// a picture of at most 8,000,000 pixels.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bgra_image.hpp"

namespace mercavo {

// A grey picture, one byte a pixel (255 white, 0 black), rows top-down without gaps.
struct SpoolImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The bit images of the data, top to bottom in the order found, each against the left edge;
// none when the data holds no usable image.
std::optional<SpoolImage> extract_escpos_raster(std::string_view data);

// The grey picture as a 32-bit one (blue = green = red = grey, alpha 255).
BgraImage spool_image_to_bgra(const SpoolImage& image);

}  // namespace mercavo
