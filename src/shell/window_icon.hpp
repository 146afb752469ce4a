#pragma once
// The default window icon: the program's own picture as RGBA, which the window and the tray
// show. An icon may come as a colour picture with its own transparency, or as a colour picture
// without any (every alpha 0) and a mask that says which pixels show.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bgra_image.hpp"

namespace mercavo {

// Four bytes a pixel (red, green, blue, alpha), rows top-down without gaps.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// The icon of `size` × `size` pixels from its colour picture and its mask (both blue, green,
// red, alpha; a mask pixel shows where its first byte is 0). When every alpha of the colour
// picture is 0 the mask gives it: 255 where it shows, 0 elsewhere, over the pixels both have.
// Errors: "monochrome icons are not supported" for an icon without a colour picture, and a
// colour picture with fewer rows than the size.
std::expected<RgbaImage, std::string> icon_from_bitmaps(const BgraImage& colour,
                                                        const BgraImage* mask, std::uint32_t size);

// The default window icon from the program's embedded PNG, at the picture's own size; none
// when the bytes are no PNG the decoder can read.
std::optional<RgbaImage> default_window_icon(std::span<const std::uint8_t> png);

}  // namespace mercavo
