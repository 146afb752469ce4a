#pragma once
// Turns the text rows of a sale screen or a printed ticket into a cart, without knowing the
// layout: each row is read as words and numbers, the product name lies between the numbers and
// the count and kind of the numbers decide quantity, unit price and amount.

#include <string>
#include <vector>

#include "records/cart.hpp"

namespace mercavo {

// Rows top to bottom. `generic` is true for every point-of-sale program except "sicar" (it picks
// the payment words). Never fails: what it cannot read gives no product line.
Cart parse_cart_rows(const std::vector<std::string>& rows, bool generic);

}  // namespace mercavo
