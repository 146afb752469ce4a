/*
 * Turns five scripted lines into a growing Selling snapshot published one line at a time, then a
 * Paid snapshot with a time-based ticket reference, a hold, and a return to idle. Every
 * publication goes through publish_and_wait_push, which blocks on live.mutex and state_changed
 * until the push acknowledgement reaches that publication's sequence number, the tablet is
 * unlinked for good, or 8 s pass. start_test_sale guards entry with the link check and the
 * test_running flag, which play_test_sale clears on both its success and failure exits.
 */
#include "live/test_sale.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "live/live_shared.hpp"
#include "live/publish.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kAckWait{8000};
constexpr std::chrono::milliseconds kBetweenItems{1000};
constexpr std::chrono::milliseconds kBeforePaid{1500};
// The lower bound of the paid screen's hold, applied even when the configured paid_hold_ms is
// smaller.
constexpr std::uint64_t kShortestHoldMs = 8000;

struct ScriptLine {
  std::string_view name;
  double qty;
  std::int64_t price_cents;
};

// Amounts follow from quantity times price: 4400, 4800, 8700, 6800 and 4000 cents, so the paid
// total is 28700 cents.
constexpr ScriptLine kScript[] = {
    {"Coca-Cola 600 ml", 2, 2200},       {"Pan blanco grande", 1, 4800},
    {"Leche entera 1 L", 3, 2900},       {"Huevo 18 piezas", 1, 6800},
    {"Jamón de pavo (kg)", 0.25, 16000},
};

PublishServices publish_services(LiveShared& live) {
  PublishServices s;
  s.clock = live.support->services.clock;
  s.env = live.support->services.env;
  return s;
}

std::int64_t test_sale_sum(const std::vector<CartItem>& items) {
  std::int64_t total = 0;
  for (const CartItem& item : items) total += item.amount_cents;
  return total;
}

SaleSnapshot idle_state() {
  return idle_sale_snapshot();
}

}  // namespace

std::vector<CartItem> test_sale_items() {
  std::vector<CartItem> items;
  for (const ScriptLine& line : kScript) {
    CartItem item;
    item.name = std::string(line.name);
    item.qty = line.qty;
    item.price_cents = line.price_cents;
    // Rounds to whole cents. For example, 0.25 × 16000 gives 4000, and a fractional product rounds
    // to the nearest cent.
    item.amount_cents =
        static_cast<std::int64_t>(std::llround(line.qty * double(line.price_cents)));
    items.push_back(std::move(item));
  }
  return items;
}

std::expected<void, std::string> publish_and_wait_push(LiveShared& live, SaleSnapshot state) {
  platform::Clock& clock = *live.support->services.clock;
  // n is this publication's sequence number. An acknowledgement with a seq of n or later counts,
  // so a later state's acknowledgement also ends the wait.
  const std::uint64_t n = publish_live_state(live, std::move(state), publish_services(live));
  const std::int64_t deadline = clock.steady_ms() + kAckWait.count();
  std::unique_lock lock(live.mutex);
  while (true) {
    const LiveState& s = live.state;
    // The unlink check comes first on each pass, so an unlinked tablet ends the wait even when an
    // acknowledgement is present.
    if (unlinked_for_good(s)) return std::unexpected(std::string("La tablet se desvinculó"));
    // Until the acknowledgement reaches n, the loop waits and then checks again. The accepted or
    // rejected decision is made only once the acknowledgement reaches n.
    if (!s.push_ack || s.push_ack->seq < n) {
      const std::int64_t left = deadline - clock.steady_ms();
      if (left <= 0) return std::unexpected(std::string("Mercavo no contestó a tiempo"));
      // The deadline also ends a wait that began late (time may pass before it takes hold).
      clock.wait_for(lock, live.state_changed, std::chrono::milliseconds(left), [&] {
        return unlinked_for_good(live.state) ||
               (live.state.push_ack && live.state.push_ack->seq >= n) ||
               clock.steady_ms() >= deadline;
      });
      continue;
    }
    if (s.push_ack->accepted) return {};
    // A rejection that carries no error text returns an empty error.
    return std::unexpected(s.push_ack->error.value_or(""));
  }
}

std::expected<void, std::string> play_test_sale(LiveShared& live) {
  SupportState& support = *live.support;
  platform::Clock& clock = *support.services.clock;
  write_log_line(support, "INFO", "Venta de prueba: inicio");
  const std::vector<CartItem> script = test_sale_items();
  auto run = [&]() -> std::expected<void, std::string> {
    std::vector<CartItem> items;
    for (const CartItem& item : script) {
      items.push_back(item);
      SaleSnapshot selling;
      selling.status = SaleStatus::Selling;
      selling.items = items;
      selling.total_cents = test_sale_sum(items);
      selling.items_complete = true;
      if (auto ok = publish_and_wait_push(live, std::move(selling)); !ok) return ok;
      clock.sleep_for(kBetweenItems);
    }
    clock.sleep_for(kBeforePaid);
    const platform::LocalTime now = clock.local_now();
    SaleSnapshot paid;
    paid.status = SaleStatus::Paid;
    paid.items = items;
    paid.total_cents = test_sale_sum(items);
    // Two digits each for hour, minute and second. For example, 9:05:03 gives "PRUEBA-090503".
    paid.ticket_ref = fmt::format("PRUEBA-{:02}{:02}{:02}", now.hour, now.minute, now.second);
    paid.items_complete = true;
    if (auto ok = publish_and_wait_push(live, std::move(paid)); !ok) return ok;
    std::uint64_t hold = 0;
    {
      std::lock_guard lock(live.mutex);
      hold = live.state.config.live.paid_hold_ms;
    }
    // An absurd hold is bounded to a day: the sleep's milliseconds must stay representable.
    hold = std::clamp<std::uint64_t>(hold, kShortestHoldMs, 86'400'000);
    clock.sleep_for(std::chrono::milliseconds(hold));
    return publish_and_wait_push(live, idle_state());
  };
  // The flag drops last: whoever waits for it finds the sale's log line written and nothing of
  // the run still using the services.
  auto result = run();
  if (result) {
    write_log_line(support, "INFO", "Venta de prueba: enviada completa");
    live.test_running.store(false);
    return {};
  }
  // After a failure, idle is published without waiting for its acknowledgement, so the last
  // published state is not left on the partial sale.
  publish_live_state(live, idle_state(), publish_services(live));
  write_log_line(support, "WARN", fmt::format("Venta de prueba: se detuvo ({})", result.error()));
  live.test_running.store(false);
  return result;
}

std::expected<void, std::string> start_test_sale(std::shared_ptr<LiveShared> live,
                                                 bool inline_run) {
  bool linked = false;
  {
    std::lock_guard lock(live->mutex);
    linked = live->state.link.has_value();
  }
  if (!linked) {
    return std::unexpected(std::string("Primero vincula la tablet (código de 6 caracteres)."));
  }
  // The exchange sets the flag and returns its old value in one step, so only one of two
  // concurrent callers gets past this check.
  if (live->test_running.exchange(true)) {
    return std::unexpected(std::string("Ya hay una venta de prueba en curso."));
  }
  if (inline_run) return play_test_sale(*live);
  // The detached thread takes ownership of the shared pointer, which keeps the live state alive
  // until the run ends.
  std::thread(run_test_sale_thread, std::move(live)).detach();
  return {};
}

void run_test_sale_thread(std::shared_ptr<LiveShared> live) {
  (void)play_test_sale(*live);
}

}  // namespace mercavo
