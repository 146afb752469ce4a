#pragma once
// One text line read as a product line: the name between the numbers, and quantity, unit price
// and amount decided from the count and kind of the numbers around it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/cart.hpp"

namespace mercavo {

// The product line of a line that holds no never-product word, or none when the line gives none
// (no name of at least two letters, no amount, or numbers that do not fit a product line).
std::optional<CartItem> parse_product_line(std::string_view line);
// The same for a line already split with `split_line_words`.
std::optional<CartItem> parse_product_words(const std::vector<std::string>& words);

}  // namespace mercavo
