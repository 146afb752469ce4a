/*
 * Follows one sale at a time through successive observations of the point-of-sale screen.
 * update_sale_state is the entry point: it first lets an expired Paid state fall back to idle,
 * then records a payment screen. It then hands the cart to step_with_content or
 * step_without_content, which start or update the Selling snapshot through apply_cart, close it
 * through finish_sale, or reset it. The tracker's fields carry state across observations: the last
 * displayed cart, when the screen went empty, whether payment was seen, a change awaiting
 * confirmation and the last paid sale's signature. The return value tells the caller whether the
 * published snapshot changed.
 */
#include "sale/sale_tracker.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "cart_model/cart_model.hpp"

namespace mercavo {

namespace {

bool has_text(const std::optional<std::string>& text) {
  return text && !text->empty();
}

// When a change is being confirmed, lines are compared by name and amount only.
std::vector<LineKey> line_keys(const std::vector<CartItem>& items) {
  std::vector<LineKey> keys;
  keys.reserve(items.size());
  for (const CartItem& item : items) keys.push_back({item.name, item.amount_cents});
  return keys;
}

bool same_quantity(double a, double b) {
  // Two unknown (NaN) quantities count as equal, so a line whose quantity cannot be read does not
  // look changed on every observation.
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Lines are compared in order, so the same lines in a different order count as a change.
bool same_lines(const std::vector<CartItem>& a, const std::vector<CartItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_quantity(a[i].qty, b[i].qty) || a[i].amount_cents != b[i].amount_cents ||
        a[i].name != b[i].name || a[i].price_cents != b[i].price_cents) {
      return false;
    }
  }
  return true;
}

// The paid sale still on the screen: same count and value, and no two different folios.
bool is_paid_sale(const PaidSignature& paid, const Cart& cart) {
  if (paid.item_count != cart.items.size() || paid.value != sale_value(cart)) return false;
  // A folio missing on either side does not prevent a match; only two different non-empty folios
  // do.
  return !(has_text(paid.folio) && has_text(cart.folio) && *paid.folio != *cart.folio);
}

// The cart lengthens the sale or raises its last line's amount, the earlier lines unchanged.
bool extends_snapshot(const std::vector<CartItem>& snapshot, const std::vector<CartItem>& cart) {
  // Example: snapshot [A 100, B 200] is extended by cart [A 100, B 400, C 50] but not by [A 100, C
  // 200] or [A 100]. An empty snapshot is extended by any cart.
  const std::size_t m = snapshot.size();
  if (cart.size() < m) return false;
  if (m == 0) return true;
  for (std::size_t i = 0; i + 1 < m; ++i) {
    if (snapshot[i].name != cart[i].name || snapshot[i].amount_cents != cart[i].amount_cents) {
      return false;
    }
  }
  return snapshot[m - 1].name == cart[m - 1].name &&
         cart[m - 1].amount_cents >= snapshot[m - 1].amount_cents;
}

void apply_cart(SaleTracker& t, Cart cart) {
  // Starting or updating a sale drops any pending change, the last paid signature and the hold of
  // a Paid state.
  t.pending_lines.reset();
  t.last_paid.reset();
  SaleSnapshot next;
  next.status = SaleStatus::Selling;
  next.items = cart.items;
  next.total_cents = sale_value(cart);
  next.items_complete = cart_lines_add_up(cart);
  t.snapshot = std::move(next);
  t.paid_until.reset();
  t.last_cart = std::move(cart);
}

void reset_sale(SaleTracker& t) {
  t.snapshot = idle_sale_snapshot();
  t.last_cart.reset();
  t.empty_since.reset();
  t.payment_seen = false;
  t.payment_seen_at.reset();
}

void close_with_last_cart(SaleTracker& t, std::int64_t now) {
  // last_cart is reset after the move so that finish_sale, which reads it for the folio, falls
  // back to this cart's own folio instead of a moved-from one.
  Cart cart = std::move(*t.last_cart);
  t.last_cart.reset();
  finish_sale(t, now, std::move(cart));
}

void step_without_content(SaleTracker& t, std::int64_t now, bool close_now) {
  t.last_paid.reset();
  if (t.snapshot.status != SaleStatus::Selling) return;
  // Set only on the first empty observation, so the wait counts from when the screen emptied.
  if (!t.empty_since) t.empty_since = now;
  const std::int64_t clear =
      clamp_to_i64(t.payment_seen ? t.settings.clear_after_payment_ms : t.settings.clear_ms);
  const std::int64_t value = t.last_cart ? sale_value(*t.last_cart) : 0;
  if (close_now) {
    // A last cart worth nothing is discarded instead of being recorded as paid.
    if (t.last_cart && value > 0) {
      close_with_last_cart(t, now);
    } else {
      reset_sale(t);
    }
    return;
  }
  if (elapsed_since(now, *t.empty_since) < clear) return;
  // With paid_on_clear, an emptied sale counts as paid when payment was seen or no printer is
  // configured; without it, only when payment was seen. Either way the sale needs a positive
  // value.
  const bool close = t.settings.paid_on_clear
                         ? value > 0 && (t.payment_seen || !t.printer_configured)
                         : t.payment_seen && value > 0;
  if (close && t.last_cart) {
    close_with_last_cart(t, now);
  } else {
    reset_sale(t);
  }
}

void step_with_content(SaleTracker& t, std::int64_t now, Cart cart, bool close_now) {
  const bool selling = t.snapshot.status == SaleStatus::Selling;
  // While the just-paid sale stays on screen it is not restarted as a new sale, even after the
  // Paid hold expires; only an explicit close during Selling finishes it.
  if (t.last_paid && is_paid_sale(*t.last_paid, cart)) {
    if (selling && close_now) finish_sale(t, now, std::move(cart));
    return;
  }
  t.empty_since.reset();
  if (close_now) {
    if (selling) {
      finish_sale(t, now, std::move(cart));
    } else {
      apply_cart(t, std::move(cart));
    }
    return;
  }
  // A first cart after idle or Paid, or one that only grows the sale, is taken at once.
  if (!selling || extends_snapshot(t.snapshot.items, cart.items)) {
    apply_cart(t, std::move(cart));
    return;
  }
  // Any other change, such as a removed or edited line, must be seen twice in a row with the same
  // names and amounts; the first sighting is only remembered. Example: [A 100, B 200] then [A 100]
  // waits, and a second [A 100] applies it.
  std::vector<LineKey> keys = line_keys(cart.items);
  if (t.pending_lines && *t.pending_lines == keys) {
    apply_cart(t, std::move(cart));
  } else {
    t.pending_lines = std::move(keys);
  }
}

}  // namespace

std::int64_t sale_value(const Cart& cart) {
  return sum_item_amounts(cart);
}

bool cart_has_content(const Cart& cart) {
  // A cart with no lines but a positive total still counts as content.
  return !cart.items.empty() || (cart.total_cents && *cart.total_cents > 0);
}

bool cart_lines_add_up(const Cart& cart) {
  return !cart.partial && cart_sum_matches_total(cart.items, cart.total_cents, cart.qty_sum);
}

bool snapshot_changed(const SaleSnapshot& before, const SaleSnapshot& after) {
  // Quantities and prices are compared through same_lines, so a quantity change alone counts as a
  // change.
  return before.status != after.status || before.total_cents != after.total_cents ||
         before.items_complete != after.items_complete || before.ticket_ref != after.ticket_ref ||
         !same_lines(before.items, after.items);
}

bool update_sale_state(SaleTracker& t, std::int64_t now, std::optional<Cart> cart, bool close_now) {
  const SaleSnapshot before = t.snapshot;
  // A Paid state with no hold time ends on the next observation.
  if (t.snapshot.status == SaleStatus::Paid && (!t.paid_until || now >= *t.paid_until)) {
    t.snapshot = idle_sale_snapshot();
    t.paid_until.reset();
  }
  if (!cart) {
    // Without a cart only an explicit close acts, and only when there is a remembered cart to
    // close.
    if (close_now && t.snapshot.status == SaleStatus::Selling && t.last_cart) {
      close_with_last_cart(t, now);
    }
  } else {
    // A payment screen counts only during a sale, so one seen while idle or Paid does not mark the
    // next sale.
    if (t.snapshot.status == SaleStatus::Selling && cart->payment_screen) {
      t.payment_seen = true;
      t.payment_seen_at = now;
    }
    if (cart_has_content(*cart)) {
      step_with_content(t, now, std::move(*cart), close_now);
    } else {
      step_without_content(t, now, close_now);
    }
  }
  return snapshot_changed(before, t.snapshot);
}

bool observe_cart(SaleTracker& t, std::int64_t now, bool payment_hint, bool close_now) {
  if (payment_hint && t.snapshot.status == SaleStatus::Selling) {
    t.payment_seen = true;
    t.payment_seen_at = now;
  }
  // Clearing the pending change means a change must show up in two consecutive carts; an
  // observation without a cart in between restarts the confirmation.
  t.pending_lines.reset();
  return update_sale_state(t, now, std::nullopt, close_now);
}

void finish_sale(SaleTracker& t, std::int64_t now, Cart cart) {
  const std::int64_t value = sale_value(cart);
  // The screen's folio identifies the paid sale while it stays on the screen; a printed
  // ticket's folio stands in when the screen showed none.
  std::optional<std::string> screen_folio =
      t.last_cart && has_text(t.last_cart->folio) ? t.last_cart->folio : cart.folio;
  SaleSnapshot paid;
  paid.status = SaleStatus::Paid;
  paid.total_cents = value;
  paid.items_complete = cart_lines_add_up(cart);
  if (has_text(cart.folio)) {
    // The ticket reference is the folio cut to kTicketRefChars code points. Without a folio it is
    // built from local time as C- followed by two-digit year, month and day, a dash, then hour,
    // minute and second.
    paid.ticket_ref = std::string(first_code_points(*cart.folio, kTicketRefChars));
  } else {
    const platform::LocalTime at = t.wall_clock->local_now();
    paid.ticket_ref = fmt::format("C-{:02}{:02}{:02}-{:02}{:02}{:02}", at.year % 100, at.month,
                                  at.day, at.hour, at.minute, at.second);
  }
  // The signature is taken before cart.items is moved into the snapshot, because it needs the line
  // count.
  t.last_paid = PaidSignature{cart.items.size(), value, std::move(screen_folio)};
  paid.items = std::move(cart.items);
  t.snapshot = std::move(paid);
  // The hold saturates instead of overflowing when paid_hold_ms is very large.
  t.paid_until = saturating_add(now, clamp_to_i64(t.settings.paid_hold_ms));
  t.last_cart.reset();
  t.empty_since.reset();
  t.payment_seen = false;
  t.payment_seen_at.reset();
  if (has_text(cart.folio)) {
    // Only the newest kRecentFoliosMax folios are kept; the oldest are dropped first.
    t.recent_folios.push_back(std::move(*cart.folio));
    while (t.recent_folios.size() > kRecentFoliosMax) t.recent_folios.pop_front();
  }
}

void finish_sale_with_receipt(SaleTracker& t, std::int64_t now, Cart receipt) {
  // The screen's lines replace the receipt's only when the receipt's own lines do not add up and
  // the last displayed cart's lines do.
  if (!cart_lines_add_up(receipt) && t.last_cart && !t.last_cart->items.empty() &&
      cart_lines_add_up(*t.last_cart)) {
    // The screen's lines go with the screen's article counter; whether they add up to the
    // receipt's total is checked again when the paid state is built.
    receipt.items = t.last_cart->items;
    receipt.qty_sum = t.last_cart->qty_sum;
    receipt.codes = t.last_cart->codes;
    receipt.partial = false;
  }
  finish_sale(t, now, std::move(receipt));
}

void abandon_sale(SaleTracker& t) {
  // reset_sale leaves pending_lines set, so abandoning clears it separately; last_paid and
  // paid_until are left as they are.
  reset_sale(t);
  t.pending_lines.reset();
}

}  // namespace mercavo
