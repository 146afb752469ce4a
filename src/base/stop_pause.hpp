#pragma once
// The pause of a loop that can be told to end: it sleeps on the program's clock (virtual time in
// tests) and wakes at once when its stop is requested.

#include <chrono>
#include <stop_token>

#include "platform/clock.hpp"

namespace mercavo {

// Pauses for `duration` on `clock`, ending early when `stop` is requested. Returns true when
// the stop was requested, before or during the pause.
bool pause_unless_stopped(platform::Clock& clock, std::chrono::milliseconds duration,
                          const std::stop_token& stop);

}  // namespace mercavo
