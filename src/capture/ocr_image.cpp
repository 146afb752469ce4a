#include "capture/ocr_image.hpp"

#include <algorithm>

namespace mercavo {

bool cart_is_consistent(const Cart& cart) {
  if (!cart.total_cents) return true;
  const std::int64_t total = *cart.total_cents;
  if (cart.items.empty()) return total == 0;
  // 128-bit sums: no amount or count of items can overflow them.
  __int128 sum = 0;
  for (const CartItem& item : cart.items) sum += item.amount_cents;
  const __int128 diff = sum > total ? sum - total : total - sum;
  const __int128 magnitude = total < 0 ? -static_cast<__int128>(total) : total;
  const __int128 allowed = std::max<__int128>(magnitude / 100, 100);
  return diff <= allowed;
}

}  // namespace mercavo
