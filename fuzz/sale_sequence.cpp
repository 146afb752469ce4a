// The carts the reading loop feeds the sale machine come from OCR and printed tickets: any
// sequence of them (extreme amounts and totals, NaN and infinite quantities, codes, folios,
// payment screens, tickets, huge timing settings) goes through the merge of scrolled views and
// the sale machine without a crash, an overflow or a broken invariant.
//
// Input: the settings (clear, after payment, hold: 8 bytes each; paid_on_clear and printer flags
// in one byte), then passes. A pass is an op byte (low 2 bits: 0 a cart, 1 no cart, 2 a payment
// hint, 3 a printed ticket; bit 2 close_now), a 16-bit time step, and for a cart or a ticket: a
// count byte (up to 15 lines), per line a name byte, an 8-byte amount, an 8-byte quantity and a
// code byte; then a flags byte (total, folio, payment screen, counter) and the flagged values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cart_model/cart_model.hpp"
#include "fuzz_input.hpp"
#include "live/cart_accumulation.hpp"
#include "live/read_step.hpp"
#include "sale/sale_tracker.hpp"

namespace {

using namespace mercavo;

using fuzzing::check;
using Reader = fuzzing::FuzzInput;

const char* const kNames[] = {"Coca-Cola 600 ml", "Pan blanco", "Leche 1 L", "Huevo", "Jamón", "",
                              "Pan blanco ",      "\xff\xfe"};
const char* const kCodes[] = {"750100", "750200", "1"};
const char* const kFolios[] = {"F-1", "F-2", "",
                               "FOLIO-MUY-LARGO-DE-MAS-DE-CUARENTA-CARACTERES-123"};

Cart read_cart(Reader& in) {
  Cart cart;
  const int count = in.byte() % 16;
  for (int i = 0; i < count; ++i) {
    CartItem item;
    const std::uint8_t name = in.byte();
    item.name = kNames[name % 8];
    item.amount_cents = in.i64();
    item.price_cents = item.amount_cents;
    item.qty = in.f64();
    cart.items.push_back(item);
    const std::uint8_t code = in.byte();
    cart.codes.push_back(code < 3 ? std::optional<std::string>(kCodes[code]) : std::nullopt);
  }
  const std::uint8_t flags = in.byte();
  if (flags & 1) cart.total_cents = in.i64();
  if (flags & 2) cart.folio = kFolios[in.byte() % 4];
  cart.payment_screen = (flags & 4) != 0;
  if (flags & 8) cart.qty_sum = in.f64();
  return cart;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  SaleTracker tracker;
  tracker.settings.clear_ms = in.u64();
  tracker.settings.clear_after_payment_ms = in.u64();
  tracker.settings.paid_hold_ms = in.u64();
  const std::uint8_t setting_flags = in.byte();
  tracker.settings.paid_on_clear = (setting_flags & 1) != 0;
  tracker.printer_configured = (setting_flags & 2) != 0;
  CartAccumulation acc;
  std::int64_t now = static_cast<std::int64_t>(in.u64() >> 1);
  for (int pass = 0; pass < 64 && !in.done(); ++pass) {
    const std::uint8_t op = in.byte();
    const bool close_now = (op & 4) != 0;
    const std::uint16_t step = in.u16();
    now = now > INT64_MAX - step ? INT64_MAX : now + step;
    switch (op & 3) {
      case 0: {
        const Cart shown = read_cart(in);
        const AccumulatedCart merged = accumulate_cart(acc, shown);
        check(merged.items.size() == merged.shown[2]);
        check(merged.shown[0] <= merged.shown[2] && merged.shown[1] <= merged.shown[2]);
        check(merged.shown[0] + merged.shown[1] <= merged.shown[2]);
        Cart fed = shown;
        fed.items = merged.items;
        fed.codes.clear();
        fed.partial = !merged.complete;
        const SaleSnapshot before = tracker.snapshot;
        const bool changed = update_sale_state(tracker, now, fed, close_now);
        check(changed == snapshot_changed(before, tracker.snapshot));
        break;
      }
      case 1:
        update_sale_state(tracker, now, std::nullopt, close_now);
        break;
      case 2:
        observe_cart(tracker, now, true, close_now);
        break;
      case 3: {
        const Cart printed = read_cart(in);
        if (ticket_matches_sale(tracker, printed)) finish_sale_with_receipt(tracker, now, printed);
        break;
      }
    }
    check(tracker.recent_folios.size() <= kRecentFoliosMax);
    check(tracker.snapshot.ticket_ref.has_value() == (tracker.snapshot.status == SaleStatus::Paid));
    if (tracker.snapshot.status == SaleStatus::Selling) check(!tracker.last_paid.has_value());
    // Lines said to be complete add up to the total shown with them.
    if (tracker.snapshot.items_complete) {
      check(cart_sum_matches_total(tracker.snapshot.items, tracker.snapshot.total_cents,
                                   std::nullopt));
    }
    if (tracker.snapshot.status != SaleStatus::Selling) clear_accumulation(acc);
  }
  return 0;
}
