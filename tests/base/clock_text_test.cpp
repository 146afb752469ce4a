#include "base/clock_text.hpp"

#include <gtest/gtest.h>

#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

TEST(FormatClockTime, LocalTwentyFourHourClock) {
  // 2026-01-01T00:00:00Z.
  platform::VirtualClock clock(1767225600000, 0);
  EXPECT_EQ(format_clock_time(clock), "00:00:00");
  clock.advance(std::chrono::milliseconds(((13 * 60 + 5) * 60 + 9) * 1000 + 999));
  EXPECT_EQ(format_clock_time(clock), "13:05:09");
  clock.set_utc_offset_minutes(-6 * 60);
  EXPECT_EQ(format_clock_time(clock), "07:05:09");
  clock.set_utc_offset_minutes(11 * 60);
  EXPECT_EQ(format_clock_time(clock), "00:05:09");
}

TEST(FormatClockTime, RealClockHasTheShape) {
  const std::string text = format_clock_time();
  ASSERT_EQ(text.size(), 8u);
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[5], ':');
}

}  // namespace
}  // namespace mercavo
