#pragma once
// A clock for single-threaded tests: sleeping moves its time forward at once instead of
// blocking. Its wall time is 2026-01-01 13:00:00 UTC plus the time slept, local time is UTC.

#include <atomic>

#include "platform/clock.hpp"

namespace mercavo::platform {

class StepClock final : public Clock {
 public:
  std::int64_t steady_ms() override { return steady_.load(); }
  std::int64_t unix_ms() override { return 1767225600000 + 13 * 3600000 + steady_.load(); }
  LocalTime local_time(std::int64_t unix) override {
    const std::int64_t day_ms = unix % 86400000;
    LocalTime t;
    t.hour = static_cast<int>(day_ms / 3600000);
    t.minute = static_cast<int>(day_ms / 60000 % 60);
    t.second = static_cast<int>(day_ms / 1000 % 60);
    return t;
  }
  void sleep_for(std::chrono::milliseconds duration) override { steady_ += duration.count(); }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    return cv.wait_for(lock, timeout, ready);
  }

 private:
  std::atomic<std::int64_t> steady_{0};
};

}  // namespace mercavo::platform
