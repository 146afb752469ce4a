#pragma once
// Real time for end-to-end tests of the reading loop, except that no sleep lasts longer than
// 50 ms: many passes run quickly while the sale's timers still see real elapsed time.

#include <algorithm>
#include <chrono>

#include "platform/clock.hpp"

namespace mercavo::testing {

class BriefSleepClock final : public platform::Clock {
 public:
  std::int64_t steady_ms() override { return real_.steady_ms(); }
  std::int64_t unix_ms() override { return real_.unix_ms(); }
  platform::LocalTime local_time(std::int64_t ms) override { return real_.local_time(ms); }
  void sleep_for(std::chrono::milliseconds d) override {
    real_.sleep_for(std::min(d, std::chrono::milliseconds(50)));
  }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    return real_.wait_for(lock, cv, timeout, ready);
  }

 private:
  platform::Clock& real_ = platform::system_clock();
};

}  // namespace mercavo::testing
