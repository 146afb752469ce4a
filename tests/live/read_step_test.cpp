#include "live/read_step.hpp"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "live_world.hpp"
#include "stepping_clock.hpp"
#include "support/incidents.hpp"
#include "support_files/cart_fixtures.hpp"

namespace mercavo {
namespace {

using testing::LiveWorld;
using testing::SteppingClock;

using Line = testing::SaleLine;
using testing::cart_of;

WindowRead screen(Cart cart, std::uint64_t read_ms = 50) {
  WindowRead read;
  read.window = "SICAR - Venta";
  read.method = "OCR (captura)";
  read.read_ms = read_ms;
  read.foreground = true;
  read.cart = std::move(cart);
  return read;
}
WindowRead empty_screen() {
  return screen(Cart{});
}
WindowRead missing_window() {
  WindowRead read;
  read.error = "No encontramos la ventana";
  return read;
}
WindowRead failed_read() {
  WindowRead read = screen(Cart{});
  read.cart.reset();
  read.error = "captura fallida";
  return read;
}

SpoolJob ticket(std::optional<Cart> cart, std::uint32_t id = 7) {
  SpoolJob job;
  job.job_id = id;
  job.datatype = "RAW";
  job.bytes = 512;
  job.lines = {"TICKET", "TOTAL"};
  job.cart = std::move(cart);
  return job;
}

// A reading loop over a scripted window: each pass takes the next read (the last one repeats).
struct Loop {
  Loop() : stepping(world.clock) {
    std::lock_guard lock(world.live->mutex);
    world.live->state.config.program = "sicar";
    world.live->state.config.ready = true;
  }

  void start() {
    state = make_read_loop_state(*world.live, stepping);
    services.clock = &stepping;
    services.env = &world.env;
    services.read_window = [this](const ReadRequest& request) {
      requests.emplace_back(request.program);
      WindowRead read = reads.front();
      if (reads.size() > 1) reads.pop_front();
      return read;
    };
    // Every publication writes one trace line: it tells the numbers published in a pass.
    world.env.set("MERCAVO_TRACE", "1");
    // The step runs on this thread alone and writes the trace just after it let go of the state
    // lock with the new number in place; taking that lock here would invert the publisher's
    // lock order (state, then trace).
    services.write_trace = [this](std::string_view) { published.push_back(world.live->state.seq); };
  }

  // Runs one pass showing `read`; returns the numbers published during it.
  std::vector<std::uint64_t> pass(WindowRead read) {
    reads = {std::move(read)};
    published.clear();
    read_live_step(*world.live, state, services);
    return published;
  }
  // Passes over the same read until `ms` of virtual time have gone by.
  void passes_for(std::int64_t ms, const WindowRead& read) {
    const std::int64_t until = world.clock.steady_ms() + ms;
    while (world.clock.steady_ms() < until) pass(read);
  }

  std::uint64_t seq() {
    std::lock_guard lock(world.live->mutex);
    return world.live->state.seq;
  }
  SaleSnapshot sale() {
    std::lock_guard lock(world.live->mutex);
    return world.live->state.sale;
  }
  void queue_job(SpoolJob job) {
    world.live->print_jobs_seen.fetch_add(1);
    std::lock_guard lock(world.live->print_job_queue.mutex);
    world.live->print_job_queue.jobs.push_back(std::move(job));
  }
  std::vector<Incident> open_incidents() {
    std::vector<Incident> open;
    for (Incident& i : list_incidents(*world.support)) {
      if (i.open()) open.push_back(std::move(i));
    }
    return open;
  }
  bool logged(std::string_view fragment) {
    for (const std::string& line : world.log_texts()) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  LiveWorld world;
  SteppingClock stepping;
  ReadLoopState state;
  ReadStepServices services;
  std::deque<WindowRead> reads;
  std::vector<std::string> requests;
  std::vector<std::uint64_t> published;  // during the current pass
};

const Line kCoca{"Coca-Cola 600 ml", 2200};
const Line kPan{"Pan blanco grande", 4800};

TEST(PacedSleep, FollowsTheIntervalFromTheStartOfTheRead) {
  const struct {
    std::uint64_t interval;
    std::uint64_t read_ms;
    bool foreground, unchanged;
    std::int64_t sleep;
  } cases[] = {
      {100, 30, true, false, 70},
      {100, 90, true, false, 40},
      {100, 30, false, false, 970},
      {100, 30, true, true, 970},
      {320, 500, true, false, 40},
      {320, std::numeric_limits<std::uint64_t>::max(), true, false, 40},
      {std::numeric_limits<std::uint64_t>::max(), 0, true, false, 60000},  // never sleeps forever
  };
  for (const auto& c : cases) {
    WindowRead read;
    read.read_ms = c.read_ms;
    read.foreground = c.foreground;
    read.unchanged = c.unchanged;
    EXPECT_EQ(paced_sleep_ms(c.interval, read), c.sleep) << c.interval << " " << c.read_ms;
  }
}

TEST(TicketMatch, TotalWithinToleranceAndNotAReprint) {
  SaleTracker tracker;
  update_sale_state(tracker, 0, cart_of({{"a", 20000}}, 20000), false);
  tracker.recent_folios = {"A-17"};
  const struct {
    std::optional<std::int64_t> total;
    std::optional<std::string> folio;
    bool matches;
  } cases[] = {
      {20000, std::nullopt, true},
      {20400, std::nullopt, true},  // 2 % of 200.00
      {20401, std::nullopt, false},
      {19599, std::nullopt, false},
      {std::nullopt, std::nullopt, false},  // no total: cannot tell whose ticket it is
      {20000, "A-17", false},               // reprint of a paid sale
      {20000, "A-18", true},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt, false},  // saturates
  };
  for (const auto& c : cases) {
    Cart printed = cart_of({{"a", 20000}}, c.total, c.folio);
    EXPECT_EQ(ticket_matches_sale(tracker, printed), c.matches) << c.total.value_or(-1);
  }
  SaleTracker small;
  update_sale_state(small, 0, cart_of({{"b", 3000}}, 3000), false);
  EXPECT_TRUE(ticket_matches_sale(small, cart_of({{"b", 3000}}, 3100)));
  EXPECT_FALSE(ticket_matches_sale(small, cart_of({{"b", 3000}}, 3101)));
  EXPECT_FALSE(ticket_matches_sale(SaleTracker{}, cart_of({{"b", 3000}}, 3000)));  // idle
}

TEST(ReadStep, SaleGrowsIsPaidByItsTicketAndReturnsToIdle) {
  Loop loop;
  loop.start();
  const std::uint64_t start = loop.seq();
  EXPECT_EQ(loop.pass(screen(cart_of({kCoca}, 2200))), std::vector<std::uint64_t>{start + 1});
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
  EXPECT_TRUE(loop.pass(screen(cart_of({kCoca}, 2200))).empty());
  EXPECT_EQ(loop.pass(screen(cart_of({kCoca, kPan}, 7000))).size(), 1u);
  EXPECT_EQ(loop.sale().total_cents, 7000);
  EXPECT_EQ(loop.stepping.sleeps.back(), 320 - 50);

  loop.queue_job(ticket(cart_of({kCoca, kPan}, 7000, "F-31")));
  EXPECT_EQ(loop.pass(screen(cart_of({kCoca, kPan}, 7000))).size(), 1u);
  EXPECT_EQ(loop.sale().status, SaleStatus::Paid);
  EXPECT_EQ(loop.sale().ticket_ref, "F-31");
  EXPECT_TRUE(loop.logged(
      "Ticket de la cola: trabajo 7 · RAW · 512 bytes · 2 renglones · venta cobrada · "));
  EXPECT_TRUE(loop.logged("Venta: Paid · 2 productos · total 7000"));
  {
    std::lock_guard lock(loop.world.live->mutex);
    const WindowRead& last = loop.world.live->state.last_read;
    EXPECT_EQ(last.printer_jobs, 1u);
    ASSERT_TRUE(last.last_ticket);
    EXPECT_EQ(last.last_ticket->job_id, 7u);
    EXPECT_EQ(last.shown, (std::array<std::uint64_t, 3>{0, 2, 2}));
  }
  // The screen clears; after the hold the tablet goes back to waiting. No close follows the
  // ticket's settle window: a new sale started meanwhile stays open.
  loop.passes_for(2000, empty_screen());
  EXPECT_EQ(loop.sale().status, SaleStatus::Paid);
  loop.pass(screen(cart_of({kPan}, 4800)));
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
  loop.passes_for(5000, screen(cart_of({kPan}, 4800)));
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
}

// A receipt printed as a picture and misread gives wrong lines under the right total: the paid
// sale keeps the screen's lines when they added up, and says whether what it shows adds up.
TEST(ReadStep, ReceiptWhoseLinesDoNotAddUp) {
  const Cart misread = cart_of({{"Coca-Cola 6OO ml", 2800},
                                {"Pan bIanco", 480},
                                {"grande", 0},
                                {"Coca", 22},
                                {"Pan", 48},
                                {"00", 100}},
                               7000, "F-31");
  const Cart misread_near = [&] {
    Cart c = misread;
    c.total_cents = 7050;  // within the tolerance of the screen's 7000
    return c;
  }();
  // The screen scrolled: the sale's first line was never seen, so its lines fall short.
  const Cart scrolled = cart_of({kPan}, 7000);
  const Cart printed_well =
      cart_of({{"COCA COLA 600ML", 2200}, {"PAN BLANCO GDE", 4800}}, 7000, "F-31");
  const struct {
    const char* name;
    Cart screen_cart;
    Cart receipt;
    std::vector<std::string> names;
    std::int64_t total;
    bool complete;
    bool screen_matches_paid;  // the screen still shows the paid sale's count and value
  } cases[] = {
      {"receipt adds up",
       cart_of({kCoca, kPan}, 7000),
       printed_well,
       {"COCA COLA 600ML", "PAN BLANCO GDE"},
       7000,
       true,
       true},
      {"misread receipt, screen added up",
       cart_of({kCoca, kPan}, 7000),
       misread,
       {kCoca.name, kPan.name},
       7000,
       true,
       true},
      {"misread receipt, another total",
       cart_of({kCoca, kPan}, 7000),
       misread_near,
       {kCoca.name, kPan.name},
       7050,
       false,
       false},
      {"misread receipt, screen fell short",
       scrolled,
       misread,
       {"Coca-Cola 6OO ml", "Pan bIanco", "grande", "Coca", "Pan", "00"},
       7000,
       false,
       false},
  };
  for (const auto& c : cases) {
    Loop loop;
    loop.start();
    loop.pass(screen(c.screen_cart));
    loop.queue_job(ticket(c.receipt));
    loop.pass(screen(c.screen_cart));
    const SaleSnapshot paid = loop.sale();
    EXPECT_EQ(paid.status, SaleStatus::Paid) << c.name;
    EXPECT_EQ(paid.ticket_ref, "F-31") << c.name;
    EXPECT_EQ(paid.total_cents, c.total) << c.name;
    EXPECT_EQ(paid.items_complete, c.complete) << c.name;
    std::vector<std::string> names;
    for (const CartItem& item : paid.items) names.push_back(item.name);
    EXPECT_EQ(names, c.names) << c.name;
    // The paid sale still on the screen starts no new sale.
    if (c.screen_matches_paid) {
      loop.passes_for(2000, screen(c.screen_cart));
      EXPECT_EQ(loop.sale().status, SaleStatus::Paid) << c.name;
    }
  }
}

TEST(ReadStep, PrintedJobsThatAreNotTheReceiptChangeNothing) {
  const struct {
    const char* name;
    std::optional<Cart> printed;
  } cases[] = {
      {"without a total", cart_of({kCoca, kPan}, std::nullopt)},
      {"a reprint of the sale's own total", cart_of({kCoca, kPan}, 7000, "F-1")},
      {"another total", cart_of({kCoca}, 99000)},
  };
  for (const auto& c : cases) {
    Loop loop;
    loop.start();
    loop.state.tracker.recent_folios = {"F-1"};
    loop.pass(screen(cart_of({kCoca, kPan}, 7000)));
    loop.queue_job(ticket(c.printed));
    EXPECT_TRUE(loop.pass(screen(cart_of({kCoca, kPan}, 7000))).empty()) << c.name;
    EXPECT_TRUE(loop.logged("no es de la venta en curso (reimpresión, reporte u otro)")) << c.name;
    loop.passes_for(5000, screen(cart_of({kCoca, kPan}, 7000)));
    EXPECT_EQ(loop.sale().status, SaleStatus::Selling) << c.name;
  }
}

// A sale paid by ticket F, the same sale again for the next customer, and a reprint of F: the
// reprint is no receipt of the new sale, even with the same total.
TEST(ReadStep, AReprintOfThePaidTicketDoesNotCloseTheSameSaleAgain) {
  Loop loop;
  loop.start();
  const Cart shown = cart_of({kCoca, kPan}, 7000);
  loop.pass(screen(shown));
  loop.queue_job(ticket(cart_of({kCoca, kPan}, 7000, "F-31"), 7));
  loop.pass(screen(shown));
  ASSERT_EQ(loop.sale().status, SaleStatus::Paid);
  loop.passes_for(4000, empty_screen());  // the customer leaves, the screen clears
  loop.pass(screen(shown));
  ASSERT_EQ(loop.sale().status, SaleStatus::Selling);
  loop.queue_job(ticket(cart_of({kCoca, kPan}, 7000, "F-31"), 8));
  EXPECT_TRUE(loop.pass(screen(shown)).empty());
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
  EXPECT_TRUE(loop.logged(
      "trabajo 8 · RAW · 512 bytes · 2 renglones · no es de la venta en curso (reimpresión, "
      "reporte u otro)"));
  // Its own ticket, with the next folio, closes it.
  loop.queue_job(ticket(cart_of({kCoca, kPan}, 7000, "F-32"), 9));
  loop.pass(screen(shown));
  EXPECT_EQ(loop.sale().status, SaleStatus::Paid);
  EXPECT_EQ(loop.sale().ticket_ref, "F-32");
}

TEST(ReadStep, UnreadablePrintClosesTheSaleAfterItsSettleWindow) {
  Loop loop;
  loop.start();
  loop.pass(screen(cart_of({kCoca}, 2200)));
  loop.queue_job(ticket(std::nullopt));  // the job's data could not be read
  const std::int64_t printed_at = loop.world.clock.steady_ms();
  // The screen clears at once: while the window is open each pass only hints at a payment.
  while (loop.world.clock.steady_ms() - printed_at <= 3500) {
    loop.pass(failed_read());
    ASSERT_EQ(loop.sale().status, SaleStatus::Selling);
  }
  loop.pass(failed_read());
  EXPECT_EQ(loop.sale().status, SaleStatus::Paid);
  EXPECT_EQ(loop.sale().total_cents, 2200);
  EXPECT_TRUE(loop.sale().ticket_ref->starts_with("C-"));
}

TEST(ReadStep, IdenticalNextSaleAfterAPrintIsNotLost) {
  Loop loop;
  loop.start();
  loop.pass(screen(cart_of({kCoca}, 2200)));
  loop.queue_job(ticket(cart_of({kCoca}, 2200)));
  loop.pass(screen(cart_of({kCoca}, 2200)));
  ASSERT_EQ(loop.sale().status, SaleStatus::Paid);
  // A second copy of the ticket opens another settle window while the screen is empty.
  loop.queue_job(ticket(std::nullopt, 8));
  loop.pass(empty_screen());
  // The next customer takes the same soda.
  loop.pass(screen(cart_of({kCoca}, 2200)));
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
}

TEST(ReadStep, TestSaleStopsReadingAndTheScreenIsPublishedAgainAfterIt) {
  Loop loop;
  loop.start();
  loop.pass(screen(cart_of({kCoca}, 2200)));
  const std::size_t reads = loop.requests.size();
  loop.world.live->test_running = true;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(loop.pass(screen(cart_of({kCoca}, 2200))).empty());
  EXPECT_EQ(loop.requests.size(), reads);
  EXPECT_EQ(loop.stepping.sleeps.back(), 320);
  // The test sale ends on the waiting screen.
  publish_live_state(*loop.world.live, idle_sale_snapshot(), loop.world.publish_services());
  loop.world.live->test_running = false;
  // The sale still on the screen, unchanged for the machine, is shown again.
  EXPECT_EQ(loop.pass(screen(cart_of({kCoca}, 2200))).size(), 1u);
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
  EXPECT_EQ(loop.sale().total_cents, 2200);
  EXPECT_TRUE(loop.pass(screen(cart_of({kCoca}, 2200))).empty());
}

TEST(ReadStep, ATestSaleStartingDuringAReadIsNotInterrupted) {
  Loop loop;
  loop.start();
  auto scripted = loop.services.read_window;
  loop.services.read_window = [&](const ReadRequest& request) {
    loop.world.live->test_running = true;  // the test sale starts while the window is read
    return scripted(request);
  };
  EXPECT_TRUE(loop.pass(screen(cart_of({kCoca}, 2200))).empty());
  loop.services.read_window = scripted;
  loop.world.live->test_running = false;
  EXPECT_EQ(loop.pass(screen(cart_of({kCoca}, 2200))).size(), 1u);
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
}

TEST(ReadStep, TestSaleClampsItsSleep) {
  for (auto [interval, sleep] :
       {std::pair<std::uint64_t, std::int64_t>{100, 150}, {320, 320}, {9000, 5000}}) {
    Loop loop;
    loop.world.live->state.config.live.interval_ms = interval;
    loop.start();
    loop.world.live->test_running = true;
    loop.pass(empty_screen());
    EXPECT_EQ(loop.stepping.sleeps.back(), sleep);
  }
}

TEST(ReadStep, NothingIsReadUntilTheSetupIsReady) {
  Loop loop;
  loop.world.live->state.config.ready = false;
  loop.start();
  loop.queue_job(ticket(std::nullopt));
  loop.pass(screen(cart_of({kCoca}, 2200)));
  EXPECT_TRUE(loop.requests.empty());
  EXPECT_EQ(loop.stepping.sleeps.back(), 2000);
  {
    std::lock_guard lock(loop.world.live->print_job_queue.mutex);
    EXPECT_EQ(loop.world.live->print_job_queue.jobs.size(), 1u);  // kept for the first read
  }
}

TEST(ReadStep, MissingWindowIsReportedOnceAfterAMinuteAndResolved) {
  Loop loop;
  loop.start();
  while (loop.world.clock.steady_ms() <= 60'000) {
    loop.pass(missing_window());
    EXPECT_EQ(loop.stepping.sleeps.back(), 2500);
    ASSERT_TRUE(loop.open_incidents().empty()) << loop.world.clock.steady_ms();
  }
  loop.pass(missing_window());
  loop.pass(missing_window());
  auto open = loop.open_incidents();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].code, "PROGRAM_WINDOW_NOT_FOUND");
  EXPECT_EQ(open[0].count, 1u);
  EXPECT_EQ(open[0].reason, "find_window(sicar) sin resultado por más de 60 s");
  loop.pass(empty_screen());
  EXPECT_TRUE(loop.open_incidents().empty());
}

TEST(ReadStep, ThirtyFailedReadsInARowAreReported) {
  Loop loop;
  loop.start();
  loop.pass(screen(cart_of({kCoca}, 2200)));
  for (int i = 0; i < 29; ++i) loop.pass(failed_read());
  EXPECT_TRUE(loop.open_incidents().empty());
  EXPECT_EQ(loop.sale().status, SaleStatus::Selling);  // failed reads never clear the sale
  loop.pass(failed_read());
  auto open = loop.open_incidents();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].code, "LIVE_READ_FAILED");
  EXPECT_EQ(open[0].reason, "OCR (captura): captura fallida");
  loop.pass(screen(cart_of({kCoca}, 2200)));
  EXPECT_TRUE(loop.open_incidents().empty());
}

TEST(ReadStep, PricesWithoutProductsForTwoMinutesAreReported) {
  Loop loop;
  loop.start();
  WindowRead prices = screen(Cart{});
  prices.cart->unparsed_money_rows = 2;
  for (int i = 0; i < 60; ++i) prices.rows.push_back(fmt::format("renglón {} $10.00", i));
  loop.passes_for(120'000, prices);
  EXPECT_TRUE(loop.open_incidents().empty());
  loop.passes_for(2000, prices);
  auto open = loop.open_incidents();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].code, "CART_PARSE_EMPTY");
  EXPECT_NE(open[0].reason.find("renglón 39 $10.00"), std::string::npos);
  EXPECT_EQ(open[0].reason.find("renglón 40 "), std::string::npos);
}

TEST(ReadStep, SaleWithoutValidReadsIsAbandoned) {
  for (auto [setting, abandon_s] : {std::pair<std::uint64_t, int>{90'000, 90}, {5000, 10}}) {
    Loop loop;
    loop.world.live->state.config.live.abandon_ms = setting;
    loop.start();
    loop.pass(screen(cart_of({kCoca}, 2200)));
    loop.passes_for(abandon_s * 1000 - 1500, failed_read());
    EXPECT_EQ(loop.sale().status, SaleStatus::Selling);
    loop.passes_for(3000, failed_read());
    EXPECT_EQ(loop.sale().status, SaleStatus::Idle);
    EXPECT_TRUE(loop.logged(fmt::format(
        "WARN Venta sin lecturas válidas por {} s: la tablet vuelve a espera", abandon_s)));
  }
}

TEST(ReadStep, UnreadableQuantityIsPublishedOnce) {
  Loop loop;
  loop.start();
  const WindowRead nan_screen = screen(cart_of({{"Jamón", 4000, std::nan("")}}, 4000));
  EXPECT_EQ(loop.pass(nan_screen).size(), 1u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(loop.pass(nan_screen).empty());
}

TEST(ReadStep, LongSaleIsMergedAcrossScrolledViews) {
  Loop loop;
  loop.start();
  std::vector<Line> lines;
  std::int64_t total = 0;
  for (int i = 1; i <= 14; ++i) {
    lines.push_back({fmt::format("Producto {}", i), 100 * i});
    total += 100 * i;
  }
  auto view = [&](int first, int last) {
    Cart cart;
    for (int i = first; i <= last; ++i) {
      CartItem item;
      item.name = lines[i - 1].name;
      item.amount_cents = lines[i - 1].amount;
      cart.items.push_back(item);
    }
    cart.total_cents = total;
    return screen(std::move(cart));
  };
  loop.pass(view(1, 10));
  EXPECT_FALSE(loop.sale().items_complete);
  loop.pass(view(5, 14));
  EXPECT_EQ(loop.sale().items.size(), 14u);
  EXPECT_TRUE(loop.sale().items_complete);
  std::lock_guard lock(loop.world.live->mutex);
  EXPECT_EQ(loop.world.live->state.last_read.shown, (std::array<std::uint64_t, 3>{4, 10, 14}));
  EXPECT_FALSE(loop.world.live->state.last_read.partial);
}

}  // namespace
}  // namespace mercavo
