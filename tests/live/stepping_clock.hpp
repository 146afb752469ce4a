#pragma once
// Virtual time that a single-threaded test drives through the code under test: every sleep
// moves time forward by its length at once and is recorded.

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/fake/virtual_clock.hpp"

namespace mercavo::testing {

class SteppingClock final : public platform::Clock {
 public:
  explicit SteppingClock(platform::VirtualClock& time) : time_(time) {}

  std::int64_t steady_ms() override { return time_.steady_ms(); }
  std::int64_t unix_ms() override { return time_.unix_ms(); }
  platform::LocalTime local_time(std::int64_t unix_ms) override {
    return time_.local_time(unix_ms);
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration.count());
    time_.advance(duration);
  }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    return time_.wait_for(lock, cv, timeout, ready);
  }

  std::vector<std::int64_t> sleeps;

 private:
  platform::VirtualClock& time_;
};

}  // namespace mercavo::testing
