#include "capture/recognizer_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "platform/thread_name.hpp"

namespace mercavo {

struct RecognizerPool::Batch {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* job = nullptr;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;  // under `mutex`
};

namespace {

// Whether the calling thread is one of a pool's: it then works on the batches it hands out.
thread_local bool on_pool_thread = false;

}  // namespace

RecognizerPool::RecognizerPool(unsigned helpers) : preparing_(helpers) {
  threads_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { serve(i); });
}

RecognizerPool::~RecognizerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void RecognizerPool::work_on(Batch& batch) {
  std::size_t finished = 0;
  for (std::size_t i; (i = batch.next.fetch_add(1)) < batch.count; ++finished) (*batch.job)(i);
  if (finished == 0) return;
  std::lock_guard lock(batch.mutex);
  batch.done += finished;
  if (batch.done == batch.count) batch.finished.notify_all();
}

void RecognizerPool::serve(std::size_t index) {
  platform::set_current_thread_name("ocr-pool");
  on_pool_thread = true;
  for (;;) {
    // What the thread is to make for itself first.
    std::function<void()> prepare;
    {
      std::lock_guard lock(mutex_);
      if (preparing_[index]) {
        prepare = std::exchange(preparing_[index], nullptr);
        ++preparations_running_;
      }
    }
    if (prepare) {
      prepare();
      {
        std::lock_guard lock(mutex_);
        --preparations_running_;
      }
      prepared_.notify_all();
    }
    // A read hands out its batches one after another (the frame's steps, then its cells), and
    // a thread woken from sleep comes late to the next: it looks out for a while first, giving
    // way to any other thread that wants the processor.
    const auto until = std::chrono::steady_clock::now() + kStayAwake;
    while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || preparing_[index]; });
      if (stopping_) return;
      if (preparing_[index]) continue;
      batch = queue_.front();
      // A batch whose jobs are all taken leaves the queue; its callers wait for the last ones.
      if (batch->next.load() >= batch->count) {
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_release);
        continue;
      }
    }
    work_on(*batch);
  }
}

void RecognizerPool::run(std::size_t count, const std::function<void(std::size_t)>& job) {
  run_batch(count, job, true);
}

void RecognizerPool::run_on_helpers(std::size_t count,
                                    const std::function<void(std::size_t)>& job) {
  run_batch(count, job, threads_.empty() || on_pool_thread);
}

void RecognizerPool::prepare_helpers(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : preparing_) slot = job;
  }
  wake_.notify_all();
}

void RecognizerPool::settle_preparations() {
  std::unique_lock lock(mutex_);
  for (auto& slot : preparing_) slot = nullptr;
  prepared_.wait(lock, [this] { return preparations_running_ == 0; });
}

void RecognizerPool::run_batch(std::size_t count, const std::function<void(std::size_t)>& job,
                               bool caller_works) {
  if (count == 0) return;
  auto batch = std::make_shared<Batch>();
  batch->count = count;
  batch->job = &job;
  if ((count > 1 || !caller_works) && !threads_.empty()) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(batch);
      queued_.store(queue_.size(), std::memory_order_release);
    }
    wake_.notify_all();
  }
  if (caller_works) work_on(*batch);
  std::unique_lock lock(batch->mutex);
  batch->finished.wait(lock, [&] { return batch->done == batch->count; });
  lock.unlock();
  std::lock_guard queue_lock(mutex_);
  std::erase(queue_, batch);
  queued_.store(queue_.size(), std::memory_order_release);
}

RecognizerPool& process_recognizer_pool() {
  static RecognizerPool pool(std::clamp(std::thread::hardware_concurrency(), 1u, 3u));
  return pool;
}

}  // namespace mercavo
