#pragma once
// The cart: the products of the sale in progress with quantities and money in integer cents.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mercavo {

struct CartItem {
  std::string name;
  double qty = 1.0;                         // 1 when the line shows none
  std::optional<std::int64_t> price_cents;  // unit price
  std::int64_t amount_cents = 0;            // line amount
};

struct Cart {
  std::vector<CartItem> items;              // in reading order
  std::optional<std::int64_t> total_cents;  // the sale's total as shown or printed
  bool payment_screen = false;              // a payment word was seen
  std::optional<std::string> folio;         // ticket or sale number
  std::uint64_t unparsed_money_rows = 0;    // "$" rows that gave no product line
  std::vector<std::optional<std::string>> codes;  // per item, its product code when shown
  std::optional<double> qty_sum;            // the screen's own counter of articles
  bool partial = false;                     // the read showed only part of the list
};

// An item of the sale in progress together with its product code, as the live engine keeps it.
struct CodedCartItem {
  CartItem item;
  std::optional<std::string> code;
};

}  // namespace mercavo
