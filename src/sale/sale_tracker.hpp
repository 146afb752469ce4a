#pragma once
// The sale state machine: turns the carts that the reading loop sees pass after pass into the
// sale the tablet shows (idle, selling, paid). No thread, lock, file or network of its own; the
// only outside input besides the arguments is the local wall clock, for ticket references.
// Instants are monotonic milliseconds (platform::Clock::steady_ms), taken once per pass.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "records/app_config.hpp"
#include "records/cart.hpp"
#include "records/sale.hpp"

namespace mercavo {

inline constexpr std::size_t kRecentFoliosMax = 100;
inline constexpr std::size_t kTicketRefChars = 40;

// A line as the machine compares lists: name bytes and amount.
struct LineKey {
  std::string name;
  std::int64_t amount_cents = 0;
  friend bool operator==(const LineKey&, const LineKey&) = default;
};

// What identifies the sale just paid while it stays on the screen: its item count and value, and
// the folio the screen showed for it (or the ticket's, when the screen showed none).
struct PaidSignature {
  std::uint64_t item_count = 0;
  std::int64_t value = 0;
  std::optional<std::string> folio;
};

struct SaleTracker {
  SaleSnapshot snapshot = idle_sale_snapshot();
  std::optional<Cart> last_cart;  // the cart that last started or updated the sale
  std::optional<PaidSignature> last_paid;
  std::optional<std::vector<LineKey>> pending_lines;  // a changed list waiting for a second read
  std::optional<std::int64_t> empty_since;
  std::optional<std::int64_t> paid_until;
  bool payment_seen = false;
  std::optional<std::int64_t> payment_seen_at;
  std::deque<std::string> recent_folios;  // folios of paid sales, oldest first
  LiveSettings settings;
  bool printer_configured = false;
  // Local wall time for the "C-%y%m%d-%H%M%S" references only.
  platform::Clock* wall_clock = &platform::system_clock();
};

// The cart's total when present (whatever its sign), else the saturating sum of its amounts.
std::int64_t sale_value(const Cart& cart);
// At least one item, or a total above 0.
bool cart_has_content(const Cart& cart);

// One step of the machine with the pass's cart (or none) and the close signal (the first pass
// after a print job's settle window ran out). Returns true when the snapshot changed.
bool update_sale_state(SaleTracker& tracker, std::int64_t now, std::optional<Cart> cart,
                       bool close_now);

// A pass that feeds no cart: notes a payment hint while selling, forgets a pending line list and
// runs update_sale_state without a cart.
bool observe_cart(SaleTracker& tracker, std::int64_t now, bool payment_hint, bool close_now);

// Closes the sale as paid with `cart`: its lines and value, the folio (first 40 characters) or
// "C-" and the local time as ticket reference, the paid hold, the folio remembered.
void finish_sale(SaleTracker& tracker, std::int64_t now, Cart cart);

// Closes the sale with a printed receipt of it. Its lines are published when they add up to its
// total; when they don't (a ticket printed as a picture and misread) while the screen's last
// lines did, the screen's lines stay, under the receipt's folio and total.
void finish_sale_with_receipt(SaleTracker& tracker, std::int64_t now, Cart receipt);

// The cart's lines add up to its total and article counter (the completeness check of a merged
// read), and the read did not mark them partial.
bool cart_lines_add_up(const Cart& cart);

// Back to idle after a sale had no valid read for too long.
void abandon_sale(SaleTracker& tracker);

// True when the two snapshots differ in status, total, completeness, ticket reference or lines.
// Quantities that are both NaN count as equal, so an unreadable quantity does not look like a
// change on every pass.
bool snapshot_changed(const SaleSnapshot& before, const SaleSnapshot& after);

}  // namespace mercavo
