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

}  // namespace mercavo
