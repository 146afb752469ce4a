#pragma once
// The geometry of a detected sale table and the result of one layout detection.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "records/cart.hpp"

namespace mercavo {

struct LayoutGrid {
  float header_y = 0;
  float header_h = 0;
  std::optional<float> qty_x;
  float desc_x = 0;
  float desc_left = 0;
  float desc_left_edge = 0;  // the header-based desc_left, kept unchanged
  float desc_right = 0;
  std::optional<float> price_x;
  float price_left = 0;
  float amount_x = 0;
  float amount_left = 0;
  float left_x = 0;
  float bottom_y = std::numeric_limits<float>::max();
};

struct LayoutRead {
  LayoutGrid grid;
  Cart cart;
  std::vector<std::uint64_t> lines_per_item;  // per band: description rows found
  std::vector<bool> name_below;               // per item: name row below the amount's line
};

}  // namespace mercavo
