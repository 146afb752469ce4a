// The background pool and its deadline timer: jobs never wait for one another, idle threads are
// kept only up to their number, and deadlines fire in order on virtual time unless cancelled.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/blocking_pool.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/late_wait_clock.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using testing::LateWaitClock;

template <class Pred>
bool eventually(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(BlockingPool, EveryJobRunsAtOnceAndOnlyAFewThreadsStayIdle) {
  BlockingPool pool(/*max_idle=*/3);
  constexpr int kJobs = 12;
  std::mutex mutex;
  std::condition_variable all_in;
  int inside = 0;
  // Each job waits until all twelve are inside: a pool that made any wait would never get there.
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(pool.run([&] {
      std::unique_lock lock(mutex);
      ++inside;
      all_in.notify_all();
      all_in.wait_for(lock, 20s, [&] { return inside == kJobs; });
    }));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(all_in.wait_for(lock, 20s, [&] { return inside == kJobs; }));
  }
  ASSERT_TRUE(eventually([&] { return pool.busy() == 0; }));
  // The burst's threads end but for the idle ones kept; the next jobs reuse those.
  ASSERT_TRUE(eventually([&] {
    pool.run([] {});
    return pool.threads() <= 3;
  }));
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) pool.run([&] { ++ran; });
  ASSERT_TRUE(eventually([&] { return ran == 3; }));
  // A job may start a thread while another is finishing; the extra one leaves once idle.
  EXPECT_TRUE(eventually([&] { return pool.threads() <= 3; })) << pool.threads();
}

TEST(BlockingPool, AfterTheEndNothingRuns) {
  BlockingPool pool;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  ASSERT_TRUE(pool.run([&] {
    started = true;
    std::this_thread::sleep_for(20ms);
    finished = true;
  }));
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  pool.shutdown();
  EXPECT_TRUE(finished) << "the end waits for a running job";
  bool cancelled = false;
  EXPECT_FALSE(pool.run([] {}, [&] { cancelled = true; }));
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(pool.threads(), 0u);
}

TEST(DeadlineTimer, FiresInOrderOnVirtualTimeUnlessCancelled) {
  platform::VirtualClock clock;
  DeadlineTimer timer(clock);
  std::mutex mutex;
  std::vector<int> fired;
  auto note = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mutex);
      fired.push_back(n);
    };
  };
  ASSERT_TRUE(timer.add(30s, note(30)));
  ASSERT_TRUE(timer.add(10s, note(10)));
  const auto cancelled = timer.add(20s, note(20));
  ASSERT_TRUE(cancelled);
  ASSERT_TRUE(timer.add(40s, note(40)));
  EXPECT_TRUE(timer.cancel(*cancelled));
  clock.advance(9s);
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(fired.empty());
  }
  clock.advance(21s);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return fired.size() == 2;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(fired, (std::vector<int>{10, 30}));
  }
  timer.shutdown();
  clock.advance(60s);
  std::this_thread::sleep_for(20ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(fired, (std::vector<int>{10, 30})) << "dropped at the end";
  EXPECT_FALSE(timer.add(1s, [] {}).has_value());
}

TEST(DeadlineTimer, AWaitThatStartsLateStillFiresAtTheDeadline) {
  platform::VirtualClock time;
  LateWaitClock late(time, 300ms);
  DeadlineTimer timer(late);
  std::atomic<bool> fired{false};
  ASSERT_TRUE(timer.add(1s, [&] { fired = true; }));
  // 300 ms of the second passed before the timer's wait began: 700 ms more reach it.
  ASSERT_TRUE(eventually([&] { return time.steady_ms() >= 300; }));
  ASSERT_TRUE(time.wait_for_sleepers(1));
  time.advance(600ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fired.load());
  time.advance(100ms);
  EXPECT_TRUE(eventually([&] { return fired.load(); }));
  timer.shutdown();
}

}  // namespace
}  // namespace mercavo
