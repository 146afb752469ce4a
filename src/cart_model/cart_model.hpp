#pragma once
// Small operations on carts with which successive reads of one sale are compared and matched.
// They keep no state and take no lock.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "records/cart.hpp"

namespace mercavo {

// The cart's total when it has one, else the sum of its items' amounts (saturating).
std::int64_t sum_item_amounts(const Cart& cart);

// True when the items agree with the total (within 2 cents per item) and with the screen's
// article counter (within 0.0015 per item); an absent total or counter agrees. With no items,
// one item's tolerance applies.
bool cart_sum_matches_total(const std::vector<CartItem>& items, std::optional<std::int64_t> total,
                            std::optional<double> counter);

// Position by position: qty (a NaN is never equal), amount, name byte for byte and price (both
// absent, or both present and equal). The caller compares the lengths first; a length
// difference gives false.
bool cart_items_equal(const std::vector<CartItem>& a, const std::vector<CartItem>& b);

// Equal names and, when both have a code, equal codes (a missing code matches any code).
bool same_cart_item(const CodedCartItem& a, const CodedCartItem& b);

// The first candidate position whose item has the given amount. The candidates are consumed up
// to and including the match, so a later call resumes after it; positions outside the list are
// passed over.
template <std::input_iterator It, std::sentinel_for<It> End>
std::optional<std::size_t> find_cart_item_index(It& candidates, End end,
                                                const std::vector<CodedCartItem>& items,
                                                std::int64_t amount_cents) {
  while (candidates != end) {
    const std::size_t position = static_cast<std::size_t>(*candidates);
    ++candidates;
    if (position < items.size() && items[position].item.amount_cents == amount_cents) {
      return position;
    }
  }
  return std::nullopt;
}

// The same over a span of positions, which is shortened to what follows the match.
std::optional<std::size_t> find_cart_item_index(std::span<const std::size_t>& candidates,
                                                const std::vector<CodedCartItem>& items,
                                                std::int64_t amount_cents);

}  // namespace mercavo
