#pragma once
// The end of the engine's loops, for tests: the program never ends them. A loop that takes a
// StopSignal sleeps through it (a request cuts the sleep short), counts itself while it runs, and
// leaves at its next step once an end is requested.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "platform/clock.hpp"

namespace mercavo {

class StopSignal {
 public:
  void request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    flag_.store(true);
    source_.request_stop();
    changed_.notify_all();
  }

  // The same request in the forms other loops take.
  std::stop_token token() const { return source_.get_token(); }
  const std::atomic<bool>& flag() const { return flag_; }

  bool requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  // Sleeps on `clock`; returns true when an end was requested (before or during the sleep).
  bool sleep_for(platform::Clock& clock, std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return clock.wait_for(lock, changed_, duration, [this] { return requested_; });
  }

  // Running loops: counted in before their thread starts, out when it ends.
  void enter() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }

  // Waits in real time, up to `limit`, until no loop runs. Returns whether none does.
  bool wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
  int running_ = 0;
  std::atomic<bool> flag_{false};
  std::stop_source source_;
};

}  // namespace mercavo
