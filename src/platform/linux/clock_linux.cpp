/*
 * Reads the monotonic and wall clocks in milliseconds, splits a Unix millisecond count into local
 * calendar fields, and sleeps or waits on a condition variable; system_clock hands out one
 * instance kept for the process's whole life.
 */
#include <time.h>

#include <thread>

#include "platform/clock.hpp"
#include "platform/linux/process_lifetime.hpp"

namespace mercavo::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t steady_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  std::int64_t unix_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

  LocalTime local_time(std::int64_t ms) override {
    // Floor division so that moments before 1970 keep a non-negative millisecond part.
    std::int64_t secs = ms / 1000;
    std::int64_t rest = ms % 1000;
    // Example: ms = -1500 gives secs -1 and rest -500, corrected to secs -2 and rest 500, that is
    // 500 ms past second -2.
    if (rest < 0) {
      rest += 1000;
      secs -= 1;
    }
    time_t t = static_cast<time_t>(secs);
    struct tm tm {};
    localtime_r(&t, &tm);
    LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.millisecond = static_cast<int>(rest);
    out.weekday = tm.tm_wday;
    // tm_gmtoff is in seconds east of UTC for that moment, daylight saving included, so 3600
    // becomes 60.
    out.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
    return out;
  }

  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }

  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    // The caller must hold `lock`; the predicate is checked again after every wake-up, and the
    // result is its last value, false on timeout.
    return cv.wait_for(lock, timeout, ready);
  }
};

}  // namespace

Clock& system_clock() {
  static ProcessLifetime<SystemClock> clock;
  return clock.get();
}

}  // namespace mercavo::platform
