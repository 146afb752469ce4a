/*
 * Keeps a growing list of a sale's lines while the POS screen shows only a scrolled part of them.
 * accumulate_cart takes each read's visible lines with their codes. When those lines alone add up
 * to the total, they replace the list; otherwise they are spliced in at the span place_view finds
 * by matching runs of lines. The whole list is then checked against the screen's total and
 * quantity counter. If it does not agree, repair may drop one stale line outside the view.
 */
#include "live/cart_accumulation.hpp"

#include <cstddef>
#include <optional>
#include <span>

#include "base/numbers.hpp"
#include "cart_model/cart_model.hpp"

namespace mercavo {

namespace {

std::vector<AccumulatedItem> view_of(const Cart& cart) {
  std::vector<AccumulatedItem> view;
  view.reserve(cart.items.size());
  for (std::size_t i = 0; i < cart.items.size(); ++i) {
    // When there are fewer codes than lines, the later lines have no code.
    view.push_back({cart.items[i], i < cart.codes.size() ? cart.codes[i] : std::nullopt});
  }
  return view;
}

std::vector<CartItem> plain_items(const std::vector<AccumulatedItem>& items) {
  std::vector<CartItem> out;
  out.reserve(items.size());
  for (const AccumulatedItem& item : items) out.push_back(item.item);
  return out;
}

// Where the view goes in the list: it replaces positions [start, end).
struct Placement {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Called only with a non-empty view, since view[0] and view[n-1] are read. The start is the latest
// position where the longest run of old lines matches the view's first lines.
Placement place_view(const std::vector<AccumulatedItem>& items,
                     const std::vector<AccumulatedItem>& view) {
  const std::size_t m = items.size();
  const std::size_t n = view.size();
  if (m == 0) return {0, 0};
  std::optional<std::size_t> best;
  std::size_t best_run = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (!same_cart_item(items[i], view[0])) continue;
    std::size_t run = 0;
    while (i + run < m && run < n && same_cart_item(items[i + run], view[run])) ++run;
    if (!best || run >= best_run) {  // the later of equally long runs
      best = i;
      best_run = run;
    }
  }
  // Example: items [A,B,C,D] and view [C,D,E] match at 2 with a run of 2, which reaches the end,
  // so the span is {2,4} and the list becomes [A,B,C,D,E].
  if (best) {
    const std::size_t s = *best;
    if (s + best_run == m) return {s, m};
    if (best_run == n) return {s, s + n};
    // The run stopped short of both the list's end and the view's end. The end becomes the latest
    // later line equal to the view's last line, but only if at most n+3 old lines are replaced;
    // otherwise everything from the start on is replaced.
    for (std::size_t j = m; j-- > s + best_run;) {
      if (same_cart_item(items[j], view[n - 1]) && j - s < n + 3) return {s, j + 1};
    }
    return {s, m};
  }
  // No old line equals the view's first line, so the view's last line is aligned with the latest
  // equal old line. For example, items [A,B,C] and view [X,B] give {0,2} and the list becomes
  // [X,B,C].
  for (std::size_t j = m; j-- > 0;) {
    if (same_cart_item(items[j], view[n - 1])) return {j + 1 >= n ? j + 1 - n : 0, j + 1};
  }
  // Nothing matches, so the view is appended after all old lines.
  return {m, m};
}

std::int64_t sum_amounts(const std::vector<CartItem>& items) {
  std::int64_t sum = 0;
  // Saturating adds keep a huge amount from overflowing the sum.
  for (const CartItem& item : items) sum = saturating_add(sum, item.amount_cents);
  return sum;
}

// Drops the one stale line outside the view whose amount is exactly the excess over the total,
// when that makes the lines agree. Returns whether the lines now agree.
bool repair(CartAccumulation& acc, std::vector<CartItem>& merged, std::int64_t total,
            std::optional<double> counter) {
  const std::int64_t excess = saturating_sub(sum_amounts(merged), total);
  // Only an excess can come from a stale line; a sum at or below the total is left as it is.
  if (excess <= 0) return false;
  std::vector<std::size_t> outside;
  const std::uint64_t view_end = acc.view_offset + acc.view_len;
  for (std::size_t i = 0; i < acc.items.size(); ++i) {
    if (i < acc.view_offset || i >= view_end) outside.push_back(i);
  }
  std::span<const std::size_t> candidates(outside);
  std::optional<std::size_t> found;
  std::size_t matches = 0;
  while (auto p = find_cart_item_index(candidates, acc.items, excess)) {
    if (++matches == 1) found = p;
  }
  // Exactly one line outside the view may carry the excess amount; with two or more candidates
  // none is dropped.
  if (matches != 1) return false;
  std::vector<CartItem> without = merged;
  without.erase(without.begin() + static_cast<std::ptrdiff_t>(*found));
  // The drop is kept only if the total and counter then agree, so a chance amount match changes
  // nothing.
  if (!cart_sum_matches_total(without, total, counter)) return false;
  acc.items.erase(acc.items.begin() + static_cast<std::ptrdiff_t>(*found));
  merged = std::move(without);
  // Removing a line before the view shifts the view one place left; view_len stays the same.
  if (*found < acc.view_offset) --acc.view_offset;
  return true;
}

}  // namespace

void clear_accumulation(CartAccumulation& acc) {
  acc.items.clear();
  acc.active = false;
}

AccumulatedCart accumulate_cart(CartAccumulation& acc, const Cart& cart) {
  std::vector<AccumulatedItem> view = view_of(cart);
  const std::size_t n = view.size();
  const std::size_t m = acc.items.size();
  if (n == 0) {
    // A zero total counts as no total: the sale is over and the list is cleared. An empty view
    // with a nonzero total is recorded as an empty view after all the lines.
    if (!cart.total_cents || *cart.total_cents == 0) {
      clear_accumulation(acc);
      return {{}, {0, 0, 0}, true};
    }
    acc.active = true;
    acc.view_offset = m;
    acc.view_len = 0;
  } else if (cart.total_cents &&
             cart_sum_matches_total(cart.items, cart.total_cents, cart.qty_sum)) {
    acc.items = std::move(view);
    acc.active = true;
    acc.view_offset = 0;
    acc.view_len = n;
    return {cart.items, {0, n, n}, true};
  } else {
    const Placement at = place_view(acc.items, view);
    std::vector<AccumulatedItem> merged;
    merged.reserve(at.start + n + (m - at.end));
    merged.insert(merged.end(), acc.items.begin(),
                  acc.items.begin() + static_cast<std::ptrdiff_t>(at.start));
    merged.insert(merged.end(), std::make_move_iterator(view.begin()),
                  std::make_move_iterator(view.end()));
    merged.insert(merged.end(), acc.items.begin() + static_cast<std::ptrdiff_t>(at.end),
                  acc.items.end());
    acc.items = std::move(merged);
    acc.active = true;
    acc.view_offset = at.start;
    acc.view_len = n;
  }
  std::vector<CartItem> lines = plain_items(acc.items);
  bool complete = cart_sum_matches_total(lines, cart.total_cents, cart.qty_sum);
  // repair is tried only when the screen shows a total to compare against.
  if (!complete && cart.total_cents) complete = repair(acc, lines, *cart.total_cents, cart.qty_sum);
  return {std::move(lines), {acc.view_offset, acc.view_len, acc.items.size()}, complete};
}

}  // namespace mercavo
