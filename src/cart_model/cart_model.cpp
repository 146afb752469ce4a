/*
 * Sums, compares and matches cart items so that two reads of one sale can be checked against each
 * other. Saturating arithmetic keeps large amounts from wrapping. The span overload of the
 * candidate search wraps the iterator template from the header and shortens the span by however
 * far that template advanced, so that repeated calls walk one candidate list in order.
 */
#include "cart_model/cart_model.hpp"

#include <cmath>

#include "base/numbers.hpp"

namespace mercavo {

std::int64_t sum_item_amounts(const Cart& cart) {
  // A total read from the screen takes precedence, and the items are summed only when there is
  // none.
  if (cart.total_cents) return *cart.total_cents;
  std::int64_t sum = 0;
  for (const auto& item : cart.items) sum = saturating_add(sum, item.amount_cents);
  return sum;
}

bool cart_sum_matches_total(const std::vector<CartItem>& items, std::optional<std::int64_t> total,
                            std::optional<double> counter) {
  // The tolerances scale with the item count. For 3 items that is 6 cents and 0.0045 in quantity;
  // an empty list still gets 2 cents.
  const std::int64_t n = items.empty() ? 1 : static_cast<std::int64_t>(items.size());
  bool amounts_agree = true;
  if (total) {
    std::int64_t sum = 0;
    for (const auto& item : items) sum = saturating_add(sum, item.amount_cents);
    // Example: items summing to 1003 against a total of 1000 with 3 items gives |3| <= 6, so they
    // agree.
    amounts_agree = saturating_abs(saturating_sub(sum, *total)) <= saturating_mul(2, n);
  }
  bool quantities_agree = true;
  if (counter) {
    double qty = 0;
    for (const auto& item : items) qty += item.qty;
    // A NaN on either side fails the comparison and so disagrees.
    quantities_agree = std::fabs(qty - *counter) < 0.0015 * static_cast<double>(n);
  }
  return amounts_agree && quantities_agree;
}

bool cart_items_equal(const std::vector<CartItem>& a, const std::vector<CartItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Quantities are compared through negated equality so that a NaN quantity never equals
    // anything, NaN included.
    if (!(a[i].qty == b[i].qty) || a[i].amount_cents != b[i].amount_cents ||
        a[i].name != b[i].name || a[i].price_cents != b[i].price_cents) {
      return false;
    }
  }
  return true;
}

bool same_cart_item(const CodedCartItem& a, const CodedCartItem& b) {
  if (a.item.name != b.item.name) return false;
  return !a.code || !b.code || *a.code == *b.code;
}

std::optional<std::size_t> find_cart_item_index(std::span<const std::size_t>& candidates,
                                                const std::vector<CodedCartItem>& items,
                                                std::int64_t amount_cents) {
  auto it = candidates.begin();
  auto found = find_cart_item_index(it, candidates.end(), items, amount_cents);
  // The span drops everything the iterator passed, the match included. When nothing matches, the
  // span ends up empty.
  candidates = candidates.subspan(static_cast<std::size_t>(it - candidates.begin()));
  return found;
}

}  // namespace mercavo
