#include "layout/preview_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mercavo {
namespace {

// Truncates toward zero into the signed 32-bit range: saturating, not-a-number as 0.
std::int64_t to_i32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483648LL;
  return static_cast<std::int64_t>(value);
}

void paint(BgraImage& picture, std::int64_t column, std::int64_t row, std::uint32_t colour) {
  if (column < 0 || row < 0 || column >= std::int64_t{picture.width} ||
      row >= std::int64_t{picture.height}) {
    return;
  }
  const std::size_t at =
      (static_cast<std::size_t>(row) * picture.width + static_cast<std::size_t>(column)) * 4;
  if (at + 3 >= picture.pixels.size()) return;
  picture.pixels[at] = static_cast<std::uint8_t>(colour);
  picture.pixels[at + 1] = static_cast<std::uint8_t>(colour >> 8);
  picture.pixels[at + 2] = static_cast<std::uint8_t>(colour >> 16);
}

}  // namespace

void draw_box_outline(BgraImage& picture, float x0, float y0, float x1, float y1,
                      std::uint32_t colour) {
  // NaN corners: std::max(x, 0.0f) keeps NaN, and to_i32 then gives 0.
  const std::int64_t left = to_i32(std::max(x0, 0.0f));
  const std::int64_t top = to_i32(std::max(y0, 0.0f));
  const std::int64_t right = std::min(to_i32(x1), std::int64_t{picture.width} - 1);
  const std::int64_t bottom = std::min(to_i32(y1), std::int64_t{picture.height} - 1);
  // Each of the three rings stays inside the rectangle: on a box thinner than six pixels the
  // inner rings stop at the far edge instead of spilling past it.
  for (std::int64_t i = 0; i < 3; ++i) {
    if (left <= right) {
      for (std::int64_t x = left; x <= right; ++x) {
        if (top + i <= bottom) paint(picture, x, top + i, colour);
        if (bottom - i >= top) paint(picture, x, bottom - i, colour);
      }
    }
    if (top <= bottom) {
      for (std::int64_t y = top; y <= bottom; ++y) {
        if (left + i <= right) paint(picture, left + i, y, colour);
        if (right - i >= left) paint(picture, right - i, y, colour);
      }
    }
  }
}

}  // namespace mercavo
