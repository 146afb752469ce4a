#pragma once
// Threads that recognise text side by side. Each thread keeps its own recognition engine (made
// by the recogniser on the thread's first call), so the threads live as long as the pool: a
// new thread would have to load its engine again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mercavo {

class RecognizerPool {
 public:
  // A pool of `helpers` threads besides the callers'.
  explicit RecognizerPool(unsigned helpers);
  ~RecognizerPool();
  RecognizerPool(const RecognizerPool&) = delete;
  RecognizerPool& operator=(const RecognizerPool&) = delete;

  // Runs job(0) ... job(count - 1) on the calling thread and the pool's threads and returns once
  // every one has finished. Jobs must not throw. Several threads may call it at once, and a job
  // may call it too: the job's thread works on the inner batch with any thread that comes free.
  void run(std::size_t count, const std::function<void(std::size_t)>& job);

  // The same on the pool's threads alone, the caller only waiting (it works along only when it
  // is one of them, or the pool has none): jobs that need what each pool thread keeps, such as
  // its recognition engine, are done by threads that have it.
  void run_on_helpers(std::size_t count, const std::function<void(std::size_t)>& job);

  // Has every pool thread run `job` once, as soon as it is free, and returns at once: a thread
  // makes what it keeps (its engine) before the first batch needs it.
  void prepare_helpers(std::function<void()> job);

  // Drops the preparations no thread has started and waits for those under way: whoever asked
  // for them may be going away, and their jobs refer to it.
  void settle_preparations();

  unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Batch;
  void serve(std::size_t index);
  static void work_on(Batch& batch);
  void run_batch(std::size_t count, const std::function<void(std::size_t)>& job, bool caller_works);

  // How long a thread that ran out of work looks for more before it sleeps.
  static constexpr std::chrono::microseconds kStayAwake{300};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> queue_;
  std::atomic<std::size_t> queued_{0};  // the queue's length, for looking without the lock
  bool stopping_ = false;
  std::vector<std::function<void()>> preparing_;  // per thread, run once before its next batch
  std::size_t preparations_running_ = 0;
  std::condition_variable prepared_;
  std::vector<std::thread> threads_;
};

// The pool the screen readers of the process share: as many threads as the processor has cores,
// at most three (each keeps an engine of some 12 MB, and three keep a read under 80 MB); the
// callers only wait while the pool recognises, so no other thread makes an engine of its own.
RecognizerPool& process_recognizer_pool();

}  // namespace mercavo
