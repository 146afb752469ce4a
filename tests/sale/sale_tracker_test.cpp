/*
 * Feeds SaleTracker scripted screen readings in virtual milliseconds and checks its snapshot after
 * each one. run turns each Step into a call to update_sale_state (a cart, or no cart for a pass
 * without a reading) or to observe_cart (a payment hint). It then compares the changed flag,
 * status, total and item count. The remaining tests call finish_sale, finish_sale_with_receipt,
 * observe_cart and abandon_sale directly. They cover ticket references and recent folios,
 * items_complete, receipt merging, repeat sales under a new folio, unreadable quantities,
 * saturating settings and the reset of pending state.
 */
#include "sale/sale_tracker.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cart_model/cart_model.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/cart_fixtures.hpp"

namespace mercavo {
namespace {

using Line = testing::SaleLine;

// Builds a cart from SaleLines through cart_of, passing the total and folio when given. payment
// marks the cart as the payment screen.
Cart cart(std::initializer_list<Line> lines, std::optional<std::int64_t> total = std::nullopt,
          std::optional<std::string> folio = std::nullopt, bool payment = false) {
  Cart c = testing::cart_of(lines, total, std::move(folio));
  c.payment_screen = payment;
  return c;
}
// A default Cart, used as a screen that shows no sale.
Cart empty_screen() {
  return Cart{};
}
// A payment screen that carries only a total and no lines.
Cart payment_screen(std::int64_t total) {
  return cart({}, total, std::nullopt, true);
}

// Cart passes a reading to update_sale_state, Nothing passes std::nullopt, and Hint calls
// observe_cart with its first flag true.
enum class Feed { Cart, Nothing, Hint };

// One pass: what is fed at at_ms, and the snapshot expected right after it.
struct Step {
  std::int64_t at_ms;  // virtual milliseconds since the scenario began
  Feed feed;
  Cart shown;  // for Feed::Cart
  // Passed to update_sale_state as close_now. Hint steps always pass false.
  bool close_now;
  bool changed;  // expected result
  SaleStatus status;
  std::int64_t total;
  std::size_t items;
};

// see, nothing and hint build the three kinds of Step. total is in cents and n is the expected
// item count.
Step see(std::int64_t at, Cart c, bool changed, SaleStatus s, std::int64_t total, std::size_t n,
         bool close_now = false) {
  return {at, Feed::Cart, std::move(c), close_now, changed, s, total, n};
}
Step nothing(std::int64_t at, bool changed, SaleStatus s, std::int64_t total, std::size_t n,
             bool close_now = false) {
  return {at, Feed::Nothing, {}, close_now, changed, s, total, n};
}
Step hint(std::int64_t at, bool changed, SaleStatus s, std::int64_t total, std::size_t n) {
  return {at, Feed::Hint, {}, false, changed, s, total, n};
}

constexpr auto Idle = SaleStatus::Idle;
constexpr auto Selling = SaleStatus::Selling;
constexpr auto Paid = SaleStatus::Paid;

struct Scenario {
  const char* name;
  LiveSettings settings;
  bool printer = false;
  std::vector<Step> steps;
};

LiveSettings with_paid_on_clear() {
  LiveSettings s;
  s.paid_on_clear = true;
  return s;
}

void run(const Scenario& scenario, SaleTracker& tracker) {
  tracker.settings = scenario.settings;
  tracker.printer_configured = scenario.printer;
  // Each step is fed at base plus at_ms, so at_ms 1500 arrives as 1001500.
  const std::int64_t base = 1'000'000;
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    const std::int64_t now = base + step.at_ms;
    bool changed = false;
    switch (step.feed) {
      case Feed::Cart:
        changed = update_sale_state(tracker, now, step.shown, step.close_now);
        break;
      case Feed::Nothing:
        changed = update_sale_state(tracker, now, std::nullopt, step.close_now);
        break;
      case Feed::Hint:
        changed = observe_cart(tracker, now, true, false);
        break;
    }
    // where names the scenario, step index and time in every failure message.
    const std::string where = fmt::format("{} step {} (t={} ms)", scenario.name, i, step.at_ms);
    EXPECT_EQ(changed, step.changed) << where;
    EXPECT_EQ(tracker.snapshot.status, step.status) << where;
    EXPECT_EQ(tracker.snapshot.total_cents, step.total) << where;
    EXPECT_EQ(tracker.snapshot.items.size(), step.items) << where;
  }
}

// Paid timings in these scenarios: an empty screen after the payment screen closes as paid 500 ms
// after it first shows (640 to 1140). The paid hold then lasts 8000 ms, so the empty screen at
// 9140 resets while 9139 does not. With paid_on_clear and no printer, the 1.5 s clear closes as
// paid. With a printer it resets unless a hint came first, after which 500 ms of empty screen
// suffice (2200 to 2700).
TEST(SaleTracker, Scenarios) {
  // Amounts in cents: a + b = 2200 + 4800 = 7000, a + b2 = 11800 and a + c = 5100. b2 keeps b's
  // name with twice the amount.
  const Line a{"Coca-Cola 600 ml", 2200}, b{"Pan blanco", 4800}, b2{"Pan blanco", 9600},
      c{"Leche 1 L", 2900};
  // A list with an added line or a grown amount is taken at once, but a replaced or removed line
  // must be read twice (1280 held, 1600 taken). The clear timer starts when the screen empties and
  // restarts if the sale returns: emptied at 2000, it resets at 3500, not 3499. Passes without a
  // cart neither start nor advance it, so an empty screen first seen at 60100 resets at 61600.
  const Scenario scenarios[] = {
      {"sale grows item by item; a changed list needs two reads",
       {},
       false,
       {see(0, cart({a}), true, Selling, 2200, 1), see(320, cart({a, b}), true, Selling, 7000, 2),
        see(640, cart({a, b}), false, Selling, 7000, 2),
        see(960, cart({a, b2}), true, Selling, 11800, 2),   // B's quantity grew
        see(1280, cart({a, c}), false, Selling, 11800, 2),  // B replaced: wait
        see(1600, cart({a, c}), true, Selling, 5100, 2),
        see(1920, cart({a}), false, Selling, 5100, 2),
        see(2240, cart({a}), true, Selling, 2200, 1)}},
      {"the screen clears for 1.4 s and comes back; 1.5 s without payment resets",
       {},
       false,
       {see(0, cart({a, b}), true, Selling, 7000, 2),
        see(100, empty_screen(), false, Selling, 7000, 2),
        see(1499, empty_screen(), false, Selling, 7000, 2),
        see(1600, cart({a, b}), false, Selling, 7000, 2),
        see(2000, empty_screen(), false, Selling, 7000, 2),
        see(3499, empty_screen(), false, Selling, 7000, 2),
        see(3500, empty_screen(), true, Idle, 0, 0)}},
      {"payment screen then 0.5 s of empty screen closes as paid; the hold ends",
       {},
       false,
       {see(0, cart({a, b}, 7000), true, Selling, 7000, 2),
        see(320, payment_screen(7000), false, Selling, 7000, 2),
        see(640, empty_screen(), false, Selling, 7000, 2),
        see(1139, empty_screen(), false, Selling, 7000, 2),
        see(1140, empty_screen(), true, Paid, 7000, 2), nothing(5000, false, Paid, 7000, 2),
        see(9139, empty_screen(), false, Paid, 7000, 2),
        see(9140, empty_screen(), true, Idle, 0, 0)}},
      {"passes without a cart never run the clear timer",
       {},
       false,
       {see(0, cart({a}), true, Selling, 2200, 1), nothing(5000, false, Selling, 2200, 1),
        nothing(60000, false, Selling, 2200, 1),
        see(60100, empty_screen(), false, Selling, 2200, 1),
        see(61600, empty_screen(), true, Idle, 0, 0)}},
      {"paid on clear without a printer closes without a payment screen",
       with_paid_on_clear(),
       false,
       {see(0, cart({a}), true, Selling, 2200, 1),
        see(100, empty_screen(), false, Selling, 2200, 1),
        see(1600, empty_screen(), true, Paid, 2200, 1)}},
      {"paid on clear with a printer needs a payment sign",
       with_paid_on_clear(),
       true,
       {see(0, cart({a}), true, Selling, 2200, 1),
        see(100, empty_screen(), false, Selling, 2200, 1),
        see(1600, empty_screen(), true, Idle, 0, 0), see(2000, cart({c}), true, Selling, 2900, 1),
        hint(2100, false, Selling, 2900, 1), see(2200, empty_screen(), false, Selling, 2900, 1),
        see(2700, empty_screen(), true, Paid, 2900, 1)}},
      {"the paid sale left on the screen holds, then stays idle until the screen clears",
       {},
       false,
       {see(0, cart({a}), true, Selling, 2200, 1),
        see(100, cart({a}), true, Paid, 2200, 1, /*close_now=*/true),
        see(200, cart({a}), false, Paid, 2200, 1), see(8100, cart({a}), true, Idle, 0, 0),
        see(8420, cart({a}), false, Idle, 0, 0), see(8740, empty_screen(), false, Idle, 0, 0),
        see(9060, cart({a}), true, Selling, 2200, 1)}},
      {"a new sale starts at once from paid before the hold ends",
       {},
       false,
       {see(0, cart({a}), true, Selling, 2200, 1),
        nothing(100, true, Paid, 2200, 1, /*close_now=*/true),
        see(200, cart({c}), true, Selling, 2900, 1)}},
      {"close_now with a different cart closes with that cart",
       {},
       false,
       {see(0, cart({a, b}), true, Selling, 7000, 2),
        see(100, cart({c}, 2900), true, Paid, 2900, 1, /*close_now=*/true)}},
      {"close_now over an empty screen without value resets",
       {},
       false,
       {see(0, cart({{"Regalo", 0}}), true, Selling, 0, 1),
        see(100, empty_screen(), true, Idle, 0, 0, /*close_now=*/true)}},
      {"a total of zero or below with items is content and is the value",
       {},
       false,
       {see(0, cart({a}, -300), true, Selling, -300, 1),
        see(100, cart({a}, 0), true, Selling, 0, 1)}},
  };
  // Each scenario gets a fresh tracker and VirtualClock, so no state carries over between
  // scenarios.
  for (const Scenario& scenario : scenarios) {
    platform::VirtualClock wall;
    SaleTracker tracker;
    tracker.wall_clock = &wall;
    run(scenario, tracker);
  }
}

// Without a folio the reference is built from the wall clock's local time with a C- prefix, and
// nothing enters recent_folios. With a folio the reference is its first 40 characters, while
// recent_folios keeps the full folio.
TEST(SaleTracker, TicketReferenceIsTheFolioOrTheLocalTime) {
  platform::VirtualClock wall(1767225600000 + 3723000, -360);  // 2025-12-31 19:02:03 at UTC-6
  SaleTracker tracker;
  tracker.wall_clock = &wall;
  update_sale_state(tracker, 0, cart({{"x", 100}}), false);
  finish_sale(tracker, 10, cart({{"x", 100}}));
  EXPECT_EQ(tracker.snapshot.ticket_ref, "C-251231-190203");
  EXPECT_TRUE(tracker.recent_folios.empty());

  const std::string folio(50, '7');
  update_sale_state(tracker, 20, cart({{"y", 200}}), false);
  finish_sale(tracker, 30, cart({{"y", 200}}, std::nullopt, folio));
  EXPECT_EQ(tracker.snapshot.ticket_ref, std::string(40, '7'));
  ASSERT_EQ(tracker.recent_folios.size(), 1u);
  EXPECT_EQ(tracker.recent_folios.back(), folio);
  // The paid hold runs 8000 ms from the finish time: 30 + 8000.
  EXPECT_EQ(tracker.paid_until, 30 + 8000);

  // recent_folios keeps the last 100 folios and drops the oldest first. After 101 entries the
  // 50-character folio is gone and F0 leads.
  for (int i = 0; i < 100; ++i)
    finish_sale(tracker, 40, cart({{"z", 1}}, 1, fmt::format("F{}", i)));
  EXPECT_EQ(tracker.recent_folios.size(), 100u);
  EXPECT_EQ(tracker.recent_folios.front(), "F0");  // the 50-character folio was pushed out
}

// items_complete tells whether the lines shown add up to the total shown, whatever the road.
TEST(SaleTracker, ItemsCompleteSaysWhetherTheLinesAddUp) {
  // Sets qty_sum. The counter cases show items_complete also needs it to match the line
  // quantities: 2 + 1 = 3 agrees, 5 does not.
  const auto with_counter = [](Cart c, double counter) {
    c.qty_sum = counter;
    return c;
  };
  const auto marked_partial = [](Cart c) {
    c.partial = true;
    return c;
  };
  // Lines are compared to the total within 2 cents per line, so lines of 100 and 250 still match a
  // total of 354. A missing or extra line does not match. With no total the lines count as
  // complete, and the merge's partial flag makes them incomplete.
  const struct {
    const char* name;
    Cart shown;
    bool complete;
  } cases[] = {
      {"adds up", cart({{"a", 100}, {"b", 250}}, 350), true},
      {"within 2 cents a line", cart({{"a", 100}, {"b", 250}}, 354), true},
      {"falls short", cart({{"a", 100}}, 350), false},
      {"too much", cart({{"a", 100}, {"b", 250}, {"c", 90}}, 350), false},
      {"counter agrees", with_counter(cart({{"a", 100, 2}, {"b", 250}}, 350), 3), true},
      {"counter disagrees", with_counter(cart({{"a", 100, 2}, {"b", 250}}, 350), 5), false},
      {"no total", cart({{"a", 100}}), true},
      {"marked partial by the merge", marked_partial(cart({{"a", 100}}, 100)), false},
  };
  // Each case is checked twice: as a selling snapshot, and as the cart given to finish_sale after
  // a different sale was on screen.
  for (const auto& c : cases) {
    SaleTracker selling;
    update_sale_state(selling, 0, c.shown, false);
    EXPECT_EQ(selling.snapshot.items_complete, c.complete) << "selling, " << c.name;
    SaleTracker paid;
    update_sale_state(paid, 0, cart({{"x", 1}}), false);
    finish_sale(paid, 10, c.shown);
    EXPECT_EQ(paid.snapshot.items_complete, c.complete) << "paid, " << c.name;
  }
}

TEST(SaleTracker, ReceiptThatDoesNotAddUpKeepsTheScreensLines) {
  platform::VirtualClock wall;
  const Cart screen = cart({{"Coca-Cola", 2200}, {"Pan", 4800}}, 7000);
  // The misread receipt has the right total and folio, but its lines sum to 22 + 4 + 0 = 26, far
  // from 7000.
  const Cart misread = cart({{"C0ca", 22}, {"Pan", 4}, {"8", 0}}, 7000, "F-9");
  SaleTracker tracker;
  tracker.wall_clock = &wall;
  update_sale_state(tracker, 0, screen, false);
  // The receipt's lines do not add up but the screen's do, so the screen's lines stay. The
  // receipt's folio still becomes the ticket reference and enters recent_folios.
  finish_sale_with_receipt(tracker, 100, misread);
  EXPECT_EQ(tracker.snapshot.status, SaleStatus::Paid);
  EXPECT_TRUE(cart_items_equal(tracker.snapshot.items, screen.items));
  EXPECT_EQ(tracker.snapshot.total_cents, 7000);
  EXPECT_EQ(tracker.snapshot.ticket_ref, "F-9");
  EXPECT_TRUE(tracker.snapshot.items_complete);
  EXPECT_EQ(tracker.recent_folios.back(), "F-9");

  // A screen whose lines fell short has nothing better: the receipt's lines, marked incomplete.
  SaleTracker short_screen;
  short_screen.wall_clock = &wall;
  // The screen's lines sum to 4800 against a total of 7000.
  update_sale_state(short_screen, 0, cart({{"Pan", 4800}}, 7000), false);
  finish_sale_with_receipt(short_screen, 100, misread);
  EXPECT_TRUE(cart_items_equal(short_screen.snapshot.items, misread.items));
  EXPECT_FALSE(short_screen.snapshot.items_complete);

  // A receipt that adds up is taken as printed.
  SaleTracker good;
  good.wall_clock = &wall;
  update_sale_state(good, 0, screen, false);
  // The spelling differs from the screen, but 2200 + 4800 = 7000 matches the total, so the
  // receipt's lines replace the screen's.
  const Cart printed = cart({{"COCA COLA", 2200}, {"PAN", 4800}}, 7000, "F-9");
  finish_sale_with_receipt(good, 100, printed);
  EXPECT_TRUE(cart_items_equal(good.snapshot.items, printed.items));
  EXPECT_TRUE(good.snapshot.items_complete);
}

TEST(SaleTracker, IdenticalSaleAfterANewFolioIsANewSale) {
  platform::VirtualClock wall;
  SaleTracker tracker;
  tracker.wall_clock = &wall;
  const Cart first = cart({{"Coca-Cola", 2200}}, 2200, "F-100");
  update_sale_state(tracker, 0, first, false);
  // close_now with the same cart closes it as paid and reports a change.
  EXPECT_TRUE(update_sale_state(tracker, 100, first, true));
  EXPECT_EQ(tracker.snapshot.status, SaleStatus::Paid);
  // Still the paid sale: no new sale.
  EXPECT_FALSE(update_sale_state(tracker, 200, first, false));
  // The next customer buys the same, under the next folio, without an empty screen between.
  EXPECT_TRUE(update_sale_state(tracker, 300, cart({{"Coca-Cola", 2200}}, 2200, "F-101"), false));
  EXPECT_EQ(tracker.snapshot.status, SaleStatus::Selling);
  // A screen without any folio keeps the old rule: same count and value is the paid sale.
  EXPECT_TRUE(update_sale_state(tracker, 400, cart({{"Coca-Cola", 2200}}, 2200), true));
  EXPECT_FALSE(update_sale_state(tracker, 500, cart({{"Coca-Cola", 2200}}, 2200), false));
  EXPECT_EQ(tracker.snapshot.status, SaleStatus::Paid);
}

TEST(SaleTracker, UnreadableQuantityIsNotAChangeOnEveryPass) {
  // NaN never equals itself, so a plain comparison would see a change on every pass. The second
  // and third readings must still report none, and likewise for infinity.
  for (double q : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    SaleTracker tracker;
    const Cart shown = cart({{"Jamón", 4000, q}});
    EXPECT_TRUE(update_sale_state(tracker, 0, shown, false));
    EXPECT_FALSE(update_sale_state(tracker, 320, shown, false));
    EXPECT_FALSE(update_sale_state(tracker, 640, shown, false));
  }
}

// Two equal carts at the same time: only the first is a change.
TEST(SaleTracker, SecondEqualCartInThePassIsNoChange) {
  SaleTracker tracker;
  EXPECT_TRUE(update_sale_state(tracker, 0, cart({{"a", 1}}), false));
  EXPECT_FALSE(update_sale_state(tracker, 0, cart({{"a", 1}}), false));
}

// Both settings hold the largest uint64, and the times are near int64 max, so deadlines must
// saturate. The clear never arrives, and paid_until is clamped to int64 max, which keeps the sale
// paid on later passes.
TEST(SaleTracker, HugeSettingsNeitherOverflowNorEndTheHold) {
  SaleTracker tracker;
  tracker.settings.paid_hold_ms = std::numeric_limits<std::uint64_t>::max();
  tracker.settings.clear_ms = std::numeric_limits<std::uint64_t>::max();
  // late is 10 below int64 max, so the pass at late + 5 is still in range.
  const std::int64_t late = std::numeric_limits<std::int64_t>::max() - 10;
  update_sale_state(tracker, late - 100, cart({{"a", 100}}), false);
  EXPECT_FALSE(update_sale_state(tracker, late - 50, empty_screen(), false));
  EXPECT_EQ(tracker.snapshot.status, SaleStatus::Selling);  // the clear never comes
  finish_sale(tracker, late, cart({{"a", 100}}));
  EXPECT_EQ(tracker.paid_until, std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(update_sale_state(tracker, late + 5, std::nullopt, false));
  EXPECT_EQ(tracker.snapshot.status, SaleStatus::Paid);
}

TEST(SaleTracker, ObserveForgetsPendingLinesAndAbandonResets) {
  SaleTracker tracker;
  update_sale_state(tracker, 0, cart({{"a", 1}, {"b", 2}}), false);
  // Replacing b with c is a changed list. It waits in pending_lines until it is read again.
  update_sale_state(tracker, 1, cart({{"a", 1}, {"c", 3}}), false);
  ASSERT_TRUE(tracker.pending_lines);
  // A payment hint drops the pending lines and sets payment_seen without changing the snapshot.
  EXPECT_FALSE(observe_cart(tracker, 2, true, false));
  EXPECT_FALSE(tracker.pending_lines);
  EXPECT_TRUE(tracker.payment_seen);
  // The changed list must now be read twice again.
  EXPECT_FALSE(update_sale_state(tracker, 3, cart({{"a", 1}, {"c", 3}}), false));
  // abandon_sale returns to Idle and clears last_cart, pending_lines and payment_seen.
  abandon_sale(tracker);
  EXPECT_EQ(tracker.snapshot.status, SaleStatus::Idle);
  EXPECT_FALSE(tracker.last_cart || tracker.pending_lines || tracker.payment_seen);
}

}  // namespace
}  // namespace mercavo
