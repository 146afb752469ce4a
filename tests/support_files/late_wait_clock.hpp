#pragma once
// Virtual time that moves on, the first time a wait begins, before the wait takes hold: what a
// busy machine does to a thread between deciding how long to wait and starting to wait.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/fake/virtual_clock.hpp"

namespace mercavo::testing {

class LateWaitClock final : public platform::Clock {
 public:
  LateWaitClock(platform::VirtualClock& time, std::chrono::milliseconds late)
      : time_(time), late_(late) {}
  std::int64_t steady_ms() override { return time_.steady_ms(); }
  std::int64_t unix_ms() override { return time_.unix_ms(); }
  platform::LocalTime local_time(std::int64_t unix_ms) override {
    return time_.local_time(unix_ms);
  }
  void sleep_for(std::chrono::milliseconds duration) override { time_.sleep_for(duration); }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    if (!moved_.exchange(true)) time_.advance(late_);
    return time_.wait_for(lock, cv, timeout, ready);
  }

 private:
  platform::VirtualClock& time_;
  std::chrono::milliseconds late_;
  std::atomic<bool> moved_{false};
};

}  // namespace mercavo::testing
