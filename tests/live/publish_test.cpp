/*
 * Tests publish_live_state, which numbers a sale state, stores it in the live state, marks it
 * dirty, wakes state_changed waiters, fills the LAN cell when there is one, and writes a trace
 * line when MERCAVO_TRACE is set. Numbers rise by one per publication even on a still clock, and a
 * process seeded earlier overtakes a later one once its clock has moved on. The trace line is
 * "TRACE", the clock's milliseconds, the item count and the quoted status. It is written outside
 * the state lock yet in number order.
 */
#include "live/publish.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "live_world.hpp"

namespace mercavo {
namespace {

using testing::LiveWorld;

// A selling sale of items lines at 100 cents each, so the total is 100 × items; the item count
// lets tests tell publications apart.
SaleSnapshot selling(int items) {
  SaleSnapshot sale = idle_sale_snapshot();
  sale.status = SaleStatus::Selling;
  sale.total_cents = 100 * items;
  for (int i = 0; i < items; ++i) {
    CartItem item;
    item.name = "p" + std::to_string(i);
    item.price_cents = 100;
    item.amount_cents = 100;
    sale.items.push_back(item);
  }
  return sale;
}

TEST(Publish, NumbersFollowTheStartTimeAndEveryPublicationCounts) {
  LiveWorld world(/*with_lan=*/true);
  const std::uint64_t start = unix_time_ms(world.clock);
  // Cleared so the test can see publishing set it again.
  world.live->state.dirty = false;
  EXPECT_EQ(publish_live_state(*world.live, selling(1), world.publish_services()), start + 1);
  world.live->state.dirty = false;
  // The same state again still gets a new number, sets dirty and refreshes the cell.
  EXPECT_EQ(publish_live_state(*world.live, selling(1), world.publish_services()), start + 2);
  EXPECT_TRUE(world.live->state.dirty);
  EXPECT_EQ(world.live->state.seq, start + 2);
  EXPECT_EQ(world.live->state.sale.items.size(), 1u);
  EXPECT_EQ(world.lan->latest_state.seq, start + 2);
  ASSERT_TRUE(world.lan->latest_state.state);
  // The LAN cell's compact state carries no seq; the number is kept beside it.
  EXPECT_EQ(world.lan->latest_state.state->to_compact(),
            R"({"items":[{"amount_cents":100,"name":"p0","price_cents":100,"qty":1.0}],)"
            R"("items_complete":true,"status":"selling","ticket_ref":null,"total_cents":100})");
}

TEST(Publish, NumbersKeepRisingAfterALaterProcessPublishedOnTheSameLink) {
  LiveWorld desktop;
  const std::uint64_t before =
      publish_live_state(*desktop.live, selling(1), desktop.publish_services());
  // A test sale starts a minute later and numbers from its own start-up time.
  desktop.clock.advance(std::chrono::minutes(1));
  LiveWorld test_sale;
  // The second world copies the desktop clock and reseeds seq from it, so its numbers start a
  // minute past the desktop's.
  test_sale.clock.set_unix_ms(desktop.clock.unix_ms());
  test_sale.live->state.seq = unix_time_ms(test_sale.clock);
  std::uint64_t peer_last = 0;
  for (int i = 0; i < 4; ++i) {
    peer_last = publish_live_state(*test_sale.live, selling(i), test_sale.publish_services());
  }
  ASSERT_GT(peer_last, before);
  // The desktop program's next state, a moment after the test sale ended, is newer to the peers.
  desktop.clock.advance(std::chrono::seconds(1));
  const std::uint64_t after =
      publish_live_state(*desktop.live, selling(2), desktop.publish_services());
  EXPECT_GT(after, peer_last);
  // Within one process the numbers stay unique and rising even when the clock stands still.
  EXPECT_EQ(publish_live_state(*desktop.live, selling(2), desktop.publish_services()), after + 1);
}

TEST(Publish, WithoutNetworkChannelsNothingIsLeftForTablets) {
  LiveWorld world(/*with_lan=*/false);
  // With no LAN cell, the state is still stored and traced once.
  world.env.set("MERCAVO_TRACE", "1");
  publish_live_state(*world.live, selling(2), world.publish_services());
  EXPECT_EQ(world.live->state.sale.items.size(), 2u);
  EXPECT_EQ(world.trace_lines().size(), 1u);
}

TEST(Publish, LongSaleTracesEveryItemAndCellHoldsTheFirst200) {
  LiveWorld world(/*with_lan=*/true);
  world.env.set("MERCAVO_TRACE", "");  // empty still turns the trace on
  publish_live_state(*world.live, selling(250), world.publish_services());
  const auto lines = world.trace_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The trace shows the clock's milliseconds, not the publication number, which is one higher, and
  // the full count of 250.
  EXPECT_EQ(lines[0], "TRACE 1767225600000 250 \"selling\"\n");
  // The LAN cell keeps only the first 200 items, while the live state keeps all 250.
  EXPECT_EQ(world.lan->latest_state.state->find("items")->items().size(), 200u);
  EXPECT_EQ(world.live->state.sale.items.size(), 250u);
}

TEST(Publish, TraceFollowsTheVariableAtEveryPublication) {
  LiveWorld world;
  // The variable is unset, so this publication writes no trace.
  publish_live_state(*world.live, selling(0), world.publish_services());
  // A value that is not valid UTF-8 leaves this publication untraced too.
  world.env.set("MERCAVO_TRACE", std::string("\xff\xfe", 2));  // not valid UTF-8
  publish_live_state(*world.live, selling(0), world.publish_services());
  world.env.set("MERCAVO_TRACE", "sí");
  // The 5 ms advance shows the trace reads the clock at publication time.
  world.clock.advance(std::chrono::milliseconds(5));
  publish_live_state(
      *world.live,
      [] {
        SaleSnapshot s = idle_sale_snapshot();
        s.status = SaleStatus::Paid;
        return s;
      }(),
      world.publish_services());
  EXPECT_EQ(world.trace_lines(), std::vector<std::string>{"TRACE 1767225600005 0 \"paid\"\n"});
}

TEST(Publish, TraceIsWrittenWithTheStateMutexFree) {
  LiveWorld world;
  world.env.set("MERCAVO_TRACE", "1");
  PublishServices services = world.publish_services();
  bool mutex_was_free = false;
  // Tries the state mutex without blocking; owning it proves publish released the lock before
  // tracing.
  services.write_trace = [&](std::string_view) {
    std::unique_lock lock(world.live->mutex, std::try_to_lock);
    mutex_was_free = lock.owns_lock();
  };
  publish_live_state(*world.live, selling(1), services);
  EXPECT_TRUE(mutex_was_free);
}

TEST(Publish, ConcurrentPublishersTraceInNumberOrderAndWakeWaiters) {
  LiveWorld world(/*with_lan=*/true);
  world.env.set("MERCAVO_TRACE", "1");
  const std::uint64_t start = world.live->state.seq;
  std::mutex mutex;
  std::vector<std::size_t> traced_ids;  // each publication's item count, in trace order
  std::map<std::size_t, std::uint64_t> seq_of_id;
  PublishServices services = world.publish_services();
  services.write_trace = [&](std::string_view line) {
    // Skips the six characters of "TRACE " and the clock field, leaving the item count between the
    // second and third spaces.
    const auto first = line.find(' ', 6) + 1;
    const auto second = line.find(' ', first);
    std::lock_guard lock(mutex);
    traced_ids.push_back(std::stoul(std::string(line.substr(first, second - first))));
  };
  std::atomic<bool> woken{false};
  // Blocks on state_changed until any publication raises seq; the 10 s bound turns a missing
  // notify into a failure instead of a hang.
  std::thread waiter([&] {
    std::unique_lock lock(world.live->mutex);
    woken = world.live->state_changed.wait_for(lock, std::chrono::seconds(10),
                                               [&] { return world.live->state.seq > start; });
  });
  constexpr int kThreads = 4, kEach = 40;
  std::vector<std::thread> publishers;
  for (int t = 0; t < kThreads; ++t) {
    publishers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int id = t * kEach + i + 1;  // the sale's item count tells publications apart
        const std::uint64_t n = publish_live_state(*world.live, selling(id), services);
        std::lock_guard lock(mutex);
        seq_of_id[static_cast<std::size_t>(id)] = n;
      }
    });
  }
  for (auto& p : publishers) p.join();
  waiter.join();
  EXPECT_TRUE(woken);
  ASSERT_EQ(traced_ids.size(), static_cast<std::size_t>(kThreads * kEach));
  std::set<std::uint64_t> numbers;
  std::uint64_t previous = start;
  // Walking the trace in write order, each number must be greater than the one before.
  for (std::size_t id : traced_ids) {
    const std::uint64_t n = seq_of_id.at(id);
    EXPECT_GT(n, previous) << "trace lines out of number order";
    previous = n;
    numbers.insert(n);
  }
  EXPECT_EQ(numbers.size(), traced_ids.size());
  // 4 × 40 = 160 publications from start reach exactly start + 160, so no number was skipped or
  // reused, and the LAN cell holds the last one.
  EXPECT_EQ(*numbers.rbegin(), start + kThreads * kEach);
  EXPECT_EQ(world.lan->latest_state.seq, start + kThreads * kEach);
}

TEST(UnixTime, BeforeTheEpochIsZero) {
  // A clock before the epoch reads as 0 instead of wrapping the unsigned result.
  platform::VirtualClock clock(-5000);
  EXPECT_EQ(unix_time_ms(clock), 0u);
  clock.set_unix_ms(0);
  EXPECT_EQ(unix_time_ms(clock), 0u);
  clock.set_unix_ms(1234);
  EXPECT_EQ(unix_time_ms(clock), 1234u);
}

}  // namespace
}  // namespace mercavo
