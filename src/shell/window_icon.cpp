/*
 * Turns BGRA pictures into the RGBA icon: default_window_icon decodes the PNG into BGRA and passes
 * it through icon_from_bitmaps, with no mask and its own width as the size.
 */
#include "shell/window_icon.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace mercavo {

std::expected<RgbaImage, std::string> icon_from_bitmaps(const BgraImage& colour,
                                                        const BgraImage* mask, std::uint32_t size) {
  if (colour.pixels.empty() || colour.width == 0) {
    return std::unexpected("monochrome icons are not supported");
  }
  const std::size_t row_bytes = std::size_t{size} * 4;
  // Rows are counted only when the picture's width equals size, otherwise 0 makes the error. With
  // size 32, rows are 128 bytes, so 4096 bytes give 32 rows.
  const std::size_t rows = colour.width == size ? colour.pixels.size() / row_bytes : 0;
  if (rows < size) return std::unexpected("the icon's colour picture has too few rows");
  RgbaImage out{std::vector<std::uint8_t>(
                    colour.pixels.begin(),
                    colour.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * size)),
                size, size};
  const std::size_t count = out.pixels.size() / 4;
  bool any_alpha = false;
  // Stops at the first nonzero alpha; only a picture whose alphas are all 0 takes its alpha from
  // the mask.
  for (std::size_t i = 0; i < count && !any_alpha; ++i) any_alpha = out.pixels[i * 4 + 3] != 0;
  if (!any_alpha && mask != nullptr) {
    const std::size_t both = std::min(count, mask->pixels.size() / 4);
    for (std::size_t i = 0; i < both; ++i) {
      // A mask byte of 0 makes the pixel opaque (255), and any other value makes it transparent.
      out.pixels[i * 4 + 3] = mask->pixels[i * 4] == 0 ? 255 : 0;
    }
  }
  // Swapping bytes 0 and 2 turns blue, green, red, alpha into red, green, blue, alpha.
  for (std::size_t i = 0; i < count; ++i) std::swap(out.pixels[i * 4], out.pixels[i * 4 + 2]);
  return out;
}

std::optional<RgbaImage> default_window_icon(std::span<const std::uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // An icon is small; anything else is not the program's icon.
  if (image.width == 0 || image.width != image.height || image.width > 1024) {
    png_image_free(&image);
    return std::nullopt;
  }
  // With BGRA chosen, PNG_IMAGE_SIZE is width × height × 4, which is the row layout
  // icon_from_bitmaps expects at this width.
  image.format = PNG_FORMAT_BGRA;
  BgraImage colour{std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)), image.width, image.height};
  if (!png_image_finish_read(&image, nullptr, colour.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  auto icon = icon_from_bitmaps(colour, nullptr, colour.width);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

}  // namespace mercavo
