#include "base/bounded_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

// Work that waits until the test opens its gate.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(CallLane, AResultWithinTheLimitAndNoneAfterIt) {
  platform::VirtualClock clock;
  CallLane lane;
  EXPECT_EQ(lane.call<int>(clock, 1s, [] { return 7; }), 7);

  auto gate = std::make_shared<Gate>();
  std::optional<int> late = 0;
  std::thread caller([&] {
    late = lane.call<int>(clock, 1s, [gate] {
      gate->pass();
      return 8;
    });
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(999ms);
  EXPECT_TRUE(lane.busy());
  clock.advance(1ms);
  caller.join();
  EXPECT_EQ(late, std::nullopt);
  gate->open();
}

TEST(CallLane, ACallWaitsForTheHungOneWithinItsOwnLimitAndRunsOnceItEnds) {
  platform::VirtualClock clock;
  CallLane lane;
  auto gate = std::make_shared<Gate>();
  std::atomic<int> started = 0;
  std::thread first([&] {
    EXPECT_EQ(lane.call<int>(clock, 1s,
                             [gate, &started] {
                               ++started;
                               gate->pass();
                               return 1;
                             }),
              std::nullopt);
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(1s);
  first.join();
  for (int i = 0; i < 5000 && started == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(started, 1);

  // The lane is still held: the next call does not start its work before the first ends.
  std::optional<int> second;
  std::thread caller([&] {
    second = lane.call<int>(clock, 5s, [&started] {
      ++started;
      return 2;
    });
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(3s);
  EXPECT_EQ(started, 1);
  gate->open();  // the hung call ends: the waiting one runs in what is left of its limit
  caller.join();
  EXPECT_EQ(second, 2);
  EXPECT_EQ(started, 2);
  EXPECT_FALSE(lane.busy());
}

TEST(CallLane, ManyCallersAtOnceRunOneAtATimeAndEachGetsItsOwnResult) {
  platform::VirtualClock clock;
  CallLane lane;
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  std::vector<std::thread> callers;
  std::vector<std::optional<int>> results(16);
  for (int t = 0; t < 16; ++t) {
    callers.emplace_back([&, t] {
      results[t] = lane.call<int>(clock, 60s, [t, &running, &most] {
        const int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::yield();
        --running;
        return t * 10;
      });
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(most, 1);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(results[t], t * 10);
}

TEST(CallLane, ALaneGoneBeforeItsHungCallLeavesTheCallToEndAlone) {
  platform::VirtualClock clock;
  auto gate = std::make_shared<Gate>();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    CallLane lane;
    std::thread caller([&] {
      EXPECT_EQ(lane.call<int>(clock, 1s,
                               [gate, ended] {
                                 gate->pass();
                                 *ended = true;
                                 return 1;
                               }),
                std::nullopt);
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(1s);
    caller.join();
  }
  gate->open();
  for (int i = 0; i < 5000 && !*ended; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(*ended);
}

TEST(CallLanes, OneLanePerName) {
  CallLanes lanes;
  EXPECT_EQ(&lanes.lane("ttyS0"), &lanes.lane("ttyS0"));
  EXPECT_NE(&lanes.lane("ttyS0"), &lanes.lane("ttyUSB0"));
}

}  // namespace
}  // namespace mercavo
