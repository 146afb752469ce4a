#pragma once
// Drawing on the calibration preview: the outlines that show where the table was found.

#include <cstdint>

#include "base/bgra_image.hpp"

namespace mercavo {

// Paints a rectangle outline 3 pixels thick, wholly inside the rectangle, with corners (x0, y0) and
// (x1, y1), in `colour` 0xRRGGBB; alpha bytes are left alone. Corners are truncated toward zero
// (saturating, not-a-number as 0); a rectangle reaching past the picture is cut at its last
// column or row, one starting left of or above it starts at 0. Points off the picture are
// skipped, so any numbers are safe.
void draw_box_outline(BgraImage& picture, float x0, float y0, float x1, float y1,
                      std::uint32_t colour);

}  // namespace mercavo
