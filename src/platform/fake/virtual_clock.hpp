#pragma once
// A clock whose time moves only when a test advances it. Waits and sleeps block until virtual
// time reaches their deadline (or, for waits, until their condition holds); a waiting thread
// looks at virtual time again at least every millisecond of real time, so no wake-up is lost.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/clock.hpp"

namespace mercavo::platform {

class VirtualClock final : public Clock {
 public:
  // 2026-01-01T00:00:00Z by default; local time is UTC shifted by `utc_offset_minutes`.
  explicit VirtualClock(std::int64_t start_unix_ms = 1767225600000, int utc_offset_minutes = 0);

  std::int64_t steady_ms() override;
  std::int64_t unix_ms() override;
  LocalTime local_time(std::int64_t unix_ms) override;
  void sleep_for(std::chrono::milliseconds duration) override;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override;

  // Moves both the steady and the wall clock forward.
  void advance(std::chrono::milliseconds step);
  // Moves only the wall clock (a user changing the system time); steady time is untouched.
  void set_unix_ms(std::int64_t unix_ms);
  void set_utc_offset_minutes(int minutes);

  // Threads blocked in sleep_for or wait_for right now on a time still to come. One whose
  // time has come but that has not left yet is not counted: it is about to run, and a step
  // taken before it waits again would be lost to it.
  int sleepers() const;
  // Waits in real time, up to `limit`, until at least `count` threads are blocked on this clock
  // on a time still to come.
  bool wait_for_sleepers(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::atomic<std::int64_t> steady_{0};
  std::atomic<std::int64_t> unix_;
  std::atomic<int> offset_minutes_;
  // When each blocked thread's wait ends.
  std::multiset<std::int64_t> deadlines_;
  mutable std::mutex deadlines_mutex_;
  std::mutex mutex_;
  std::condition_variable moved_;
};

}  // namespace mercavo::platform
