/*
 * Checks pump_window_messages: it dispatches every queued message first and, once the queue is
 * empty, sleeps 5 ms at a time on the instant clock until the deadline passes.
 */
#include "java/message_pump.hpp"

#include <gtest/gtest.h>

#include "jab_test_support.hpp"

namespace mercavo {
namespace {

using Sleeps = std::vector<std::int64_t>;

struct PumpFixture : ::testing::Test {
  platform::VirtualClock virtual_clock;  // only the fake's own delays would use it
  platform::FakeJavaBridgeLoader loader{virtual_clock};
  jab_test::InstantClock clock;
};

TEST_F(PumpFixture, EmptyQueueSleepsFiveMillisecondsUntilTheDeadline) {
  // 10 ms gives two 5 ms sleeps and leaves the clock at 10; 80 ms then gives 80 / 5 = 16.
  pump_window_messages(loader, clock, std::chrono::milliseconds(10));
  EXPECT_EQ(clock.take_sleeps(), (Sleeps{5, 5}));
  EXPECT_EQ(clock.steady_ms(), 10);
  pump_window_messages(loader, clock, std::chrono::milliseconds(80));
  EXPECT_EQ(clock.take_sleeps(), Sleeps(16, 5));
}

TEST_F(PumpFixture, PendingMessagesAreDispatchedBeforeAnySleep) {
  loader.queue_messages(3);
  pump_window_messages(loader, clock, std::chrono::milliseconds(0));
  EXPECT_EQ(loader.messages_dispatched(), 3);
  EXPECT_TRUE(clock.take_sleeps().empty()) << "the deadline is looked at only on an empty queue";
}

TEST_F(PumpFixture, LinuxThreadsHaveNoMessages) {
  // The system loader here has no thread message queue, so dispatch reports nothing dispatched.
  EXPECT_FALSE(platform::system_java_bridge_loader().dispatch_thread_message());
}

}  // namespace
}  // namespace mercavo
