#pragma once
// The live sale as last published by the live engine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/cart.hpp"

namespace mercavo {

enum class SaleStatus { Idle, Selling, Paid };

struct SaleSnapshot {
  SaleStatus status = SaleStatus::Idle;
  std::vector<CartItem> items;  // in sale order
  std::int64_t total_cents = 0;
  std::optional<std::string> ticket_ref;
  bool items_complete = false;
};

// No items, no ticket reference, total 0, items complete, status Idle.
inline SaleSnapshot idle_sale_snapshot() {
  SaleSnapshot idle;
  idle.items_complete = true;
  return idle;
}

}  // namespace mercavo
