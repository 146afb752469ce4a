#pragma once
// Time as the program sees it: a monotonic clock for timers, wall time for records and logs,
// local broken-down time for the texts users read, and timed waits. Every timer and timed wait
// in the program goes through a Clock so that tests can run it on virtual time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace mercavo::platform {

// A local date and time of day with the offset from UTC in force at that moment.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;            // 0 = Sunday
  int utc_offset_minutes = 0;  // east of UTC is positive
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic milliseconds since an arbitrary start; never goes back.
  virtual std::int64_t steady_ms() = 0;

  // Wall time in Unix milliseconds.
  virtual std::int64_t unix_ms() = 0;

  // The local calendar time of a Unix-milliseconds moment.
  virtual LocalTime local_time(std::int64_t unix_ms) = 0;

  // Blocks the calling thread for the given time.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;

  // Waits on `cv` with `lock` held until `ready()` holds or `timeout` has passed, whichever
  // comes first. Returns the last value of `ready()`. Spurious wake-ups are absorbed.
  virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        std::chrono::milliseconds timeout, const std::function<bool()>& ready) = 0;

  // Convenience: the current local time.
  LocalTime local_now() { return local_time(unix_ms()); }
};

// The process-wide real clock (steady_clock, system_clock, the C library's local time).
Clock& system_clock();

}  // namespace mercavo::platform
