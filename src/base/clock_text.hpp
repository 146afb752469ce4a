#pragma once
// The local time of day as log lines and window reads carry it.

#include <string>

#include "platform/clock.hpp"

namespace mercavo {

// The current local time of day as "%H:%M:%S" (24-hour clock, two digits each). Never fails.
std::string format_clock_time(platform::Clock& clock = platform::system_clock());

}  // namespace mercavo
