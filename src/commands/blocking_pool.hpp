#pragma once
// Where the background commands' blocking work runs: a pool of threads that grows on demand (a
// job never waits for another to finish: with no idle thread a new one starts), keeps up to a
// few idle threads for the next jobs and lets the others end; and one timer thread that calls a
// function when a deadline on the injectable clock passes, so that a job's time limit is watched
// without a thread waiting beside it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.hpp"

namespace mercavo {

class BlockingPool {
 public:
  // Keeps at most `max_idle` threads waiting for work.
  explicit BlockingPool(std::size_t max_idle = 4);
  // Ends the pool as shutdown() does.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on an idle thread or on a new one. Should the pool end before the job starts,
  // `cancel` is called instead. False (neither is called) when the pool has ended, or when no
  // thread can be started and none runs. Any thread may call, jobs too.
  bool run(std::function<void()> job, std::function<void()> cancel = {});

  // Refuses new jobs, cancels those not started, and waits until every running job has returned
  // (a job that never returns holds this call). Idempotent; any thread but a job's own.
  void shutdown();

  // Threads alive now, busy or idle.
  std::size_t threads();
  // Threads running a job now.
  std::size_t busy();

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> cancel;
  };
  void work(std::uint64_t id);
  // Takes the threads that have ended, to be joined without the lock.
  std::vector<std::thread> take_ended_locked();

  const std::size_t max_idle_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Job> queue_;
  std::size_t waiting_ = 0;  // threads blocked waiting for a job
  std::size_t running_ = 0;  // threads inside a job
  bool stopped_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::thread> threads_;
  std::vector<std::uint64_t> ended_;
};

// Calls functions at deadlines on a clock. One thread, started with the first deadline; each
// function runs on it, so it must be short (hand longer work to a pool).
class DeadlineTimer {
 public:
  explicit DeadlineTimer(platform::Clock& clock);
  ~DeadlineTimer();
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  using Id = std::uint64_t;
  // Calls `fire` once `after` has passed on the clock, unless cancelled first. None after
  // shutdown().
  std::optional<Id> add(std::chrono::milliseconds after, std::function<void()> fire);
  // Forgets the deadline; true when it had not fired yet (it never will).
  bool cancel(Id id);
  // Drops every deadline and ends the thread (waiting for a function that is running).
  void shutdown();

 private:
  struct Entry {
    std::int64_t due_ms;
    std::function<void()> fire;
  };
  void loop();

  platform::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Id, Entry> entries_;
  Id next_id_ = 0;
  std::uint64_t generation_ = 0;  // raised by every change, so the wait looks again
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace mercavo
