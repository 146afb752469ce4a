#pragma once
// Carts as a screen or a ticket shows them, built from (name, amount, quantity) lines; each
// line's unit price is its amount.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "records/cart.hpp"

namespace mercavo::testing {

struct SaleLine {
  std::string name;
  std::int64_t amount;
  double qty = 1.0;
};

inline Cart cart_of(std::initializer_list<SaleLine> lines,
                    std::optional<std::int64_t> total = std::nullopt,
                    std::optional<std::string> folio = std::nullopt) {
  Cart cart;
  for (const SaleLine& line : lines) {
    CartItem item;
    item.name = line.name;
    item.qty = line.qty;
    item.price_cents = line.amount;
    item.amount_cents = line.amount;
    cart.items.push_back(item);
  }
  cart.total_cents = total;
  cart.folio = std::move(folio);
  return cart;
}

}  // namespace mercavo::testing
