// The pause of a loop that can be stopped, on virtual time.

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "base/stop_pause.hpp"
#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

TEST(StopPause, LastsItsTimeUnlessStopped) {
  platform::VirtualClock clock;
  std::stop_source source;
  std::atomic<int> outcome{-1};
  std::thread pausing([&] { outcome = pause_unless_stopped(clock, 100ms, source.get_token()); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(99ms);
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(outcome, -1);
  clock.advance(1ms);
  pausing.join();
  EXPECT_EQ(outcome, 0);  // ran its time out

  // A stop request ends an hour's pause at once, on no time at all.
  std::thread long_pause([&] { outcome = pause_unless_stopped(clock, 1h, source.get_token()); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  const std::int64_t before = clock.steady_ms();
  source.request_stop();
  long_pause.join();
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(clock.steady_ms(), before);

  // Already stopped: no pause at all.
  EXPECT_TRUE(pause_unless_stopped(clock, 1h, source.get_token()));
  // A token nobody can stop: the whole time.
  std::thread plain([&] { outcome = pause_unless_stopped(clock, 5ms, std::stop_token()); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(5ms);
  plain.join();
  EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace mercavo
