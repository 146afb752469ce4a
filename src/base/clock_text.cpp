#include "base/clock_text.hpp"

#include <fmt/format.h>

namespace mercavo {

std::string format_clock_time(platform::Clock& clock) {
  const platform::LocalTime now = clock.local_now();
  return fmt::format("{:02}:{:02}:{:02}", now.hour, now.minute, now.second);
}

}  // namespace mercavo
