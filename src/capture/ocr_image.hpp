#pragma once
// Reading a picture file as if it were a capture of the point-of-sale window: the "--ocr-image"
// command-line mode.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/cart.hpp"
#include "records/json_value.hpp"

namespace mercavo {

// Whether the cart's items add up to its total: true without a total; with a total but no
// items, true only for a total of 0; otherwise the difference between the total and the sum of
// the amounts is at most 1 % of the total (integer division), and at least 100 cents.
bool cart_is_consistent(const Cart& cart);

}  // namespace mercavo
