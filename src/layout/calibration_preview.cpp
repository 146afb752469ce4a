/*
 * Outlines the header, items, amount column and total area on the picture from a grid in pixel
 * coordinates. A small helper skips NaN edges when it picks the table's left side.
 */
#include "layout/calibration_preview.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "layout/preview_drawing.hpp"

namespace mercavo {
namespace {

// The largest of the values that are numbers; 0 is always one of them here.
float max_of_numbers(std::initializer_list<float> values) {
  // Starts at minus infinity; because 0 is always passed, the result is at least 0 even when every
  // edge is NaN.
  float best = -std::numeric_limits<float>::infinity();
  for (float v : values) {
    if (!std::isnan(v) && v > best) best = v;
  }
  return best;
}

}  // namespace

void draw_calibration_boxes(BgraImage& picture, const LayoutGrid& grid) {
  const auto w = static_cast<float>(picture.width);
  const auto h = static_cast<float>(picture.height);
  // A bottom_y at the float maximum means no stop line was found, and the boxes then end 2 pixels
  // above the picture's bottom.
  const float bottom =
      grid.bottom_y < std::numeric_limits<float>::max() ? grid.bottom_y - 4 : h - 2;
  const float top = grid.header_y + grid.header_h + 6;
  const float table_left = max_of_numbers({grid.left_x, 0});

  draw_box_outline(picture, table_left, grid.header_y - 4, w - 2, grid.header_y + grid.header_h + 4,
                   kHeaderBoxColour);
  draw_box_outline(picture, max_of_numbers({grid.desc_left, grid.left_x, 0}), top, grid.desc_right,
                   bottom, kItemsBoxColour);
  draw_box_outline(picture, grid.amount_left, top, w - 2, bottom, kItemsBoxColour);
  // With h 600, a bottom at 590 leaves room for the total box, while one at 597 does not.
  if (h - 4 > bottom) {
    draw_box_outline(picture, table_left, bottom + 2, w - 2, h - 2, kTotalBoxColour);
  }
}

}  // namespace mercavo
