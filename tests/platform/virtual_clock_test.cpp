#include "platform/fake/virtual_clock.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace mercavo::platform {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, LocalTimeAppliesOffset) {
  VirtualClock clock(1767225600000, -360);  // 2026-01-01T00:00Z, six hours west
  const LocalTime t = clock.local_now();
  EXPECT_EQ(t.year, 2025);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 18);
  EXPECT_EQ(t.utc_offset_minutes, -360);
}

TEST(VirtualClock, TimedWaitEndsOnlyWhenTimeIsAdvanced) {
  VirtualClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool result = true;
  std::thread waiter([&] {
    std::unique_lock lock(m);
    result = clock.wait_for(lock, cv, 60s, [] { return false; });
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(59s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clock.sleepers(), 1);
  clock.advance(1s);
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(clock.steady_ms(), 60000);
}

TEST(VirtualClock, TimedWaitWakesOnCondition) {
  VirtualClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock lock(m);
    result = clock.wait_for(lock, cv, 60s, [&] { return flag; });
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  {
    std::lock_guard lock(m);
    flag = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(clock.steady_ms(), 0);
}

// A waiter whose time has come is about to run, no longer blocked on the clock: a test that
// waits for sleepers before its next step must not take that step before it waits again.
TEST(VirtualClock, AWaiterWhoseTimeHasComeIsNoLongerASleeper) {
  VirtualClock clock;
  std::mutex m;
  std::condition_variable cv;
  std::thread waiter([&] {
    std::unique_lock lock(m);
    clock.wait_for(lock, cv, 1s, [] { return false; });
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  std::unique_lock hold(m);  // the waiter cannot take its lock back, so it cannot leave yet
  clock.advance(999ms);
  EXPECT_EQ(clock.sleepers(), 1);
  clock.advance(1ms);
  EXPECT_EQ(clock.sleepers(), 0);
  EXPECT_FALSE(clock.wait_for_sleepers(1, 20ms));
  hold.unlock();
  waiter.join();
}

}  // namespace
}  // namespace mercavo::platform
