#pragma once
// The calibration preview: where the table was found, outlined on a copy of the capture.

#include <cstdint>

#include "base/bgra_image.hpp"
#include "records/layout_grid.hpp"

namespace mercavo {

inline constexpr std::uint32_t kHeaderBoxColour = 0x2563eb;  // blue
inline constexpr std::uint32_t kItemsBoxColour = 0x22c55e;   // green, items and amount column
inline constexpr std::uint32_t kTotalBoxColour = 0xf59e0b;   // amber

// Outlines, in this order, the header row, the items, the amount column and, when there is
// room below the table, the total area, from the detected grid. Without a stop line below the
// table the item boxes run down to the picture's bottom and no total box is drawn.
void draw_calibration_boxes(BgraImage& picture, const LayoutGrid& grid);

}  // namespace mercavo
