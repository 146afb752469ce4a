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

  unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Batch;
  void serve();
  static void work_on(Batch& batch);

  // How long a thread that ran out of work looks for more before it sleeps.
  static constexpr std::chrono::microseconds kStayAwake{300};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> queue_;
  std::atomic<std::size_t> queued_{0};  // the queue's length, for looking without the lock
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The pool the screen readers of the process share: one thread less than the processor has
// cores (the caller is the last), at most two: each engine costs some 12 MB, and three of them
// keep a read under 80 MB.
RecognizerPool& process_recognizer_pool();

}  // namespace mercavo
