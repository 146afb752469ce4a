/*
 * Runs blocking jobs on threads started on demand, and fires deadline functions from one lazily
 * started thread. run() queues a job and either wakes a waiting thread or starts a new one. Each
 * thread takes jobs from the shared queue until the queue is empty and either the pool has stopped
 * or max_idle_ others already wait; it then lists its id in ended_, and a later run() joins it.
 * shutdown() takes the queue and every thread under the lock, then cancels and joins outside it.
 * The timer's thread sleeps until the earliest deadline, or until add(), cancel() or shutdown()
 * raise the generation.
 */
#include "commands/blocking_pool.hpp"

#include <system_error>
#include <utility>

#include "platform/thread_name.hpp"

namespace mercavo {

BlockingPool::BlockingPool(std::size_t max_idle) : max_idle_(max_idle) {}

BlockingPool::~BlockingPool() {
  shutdown();
}

std::vector<std::thread> BlockingPool::take_ended_locked() {
  std::vector<std::thread> out;
  for (std::uint64_t id : ended_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  ended_.clear();
  return out;
}

bool BlockingPool::run(std::function<void()> job, std::function<void()> cancel) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    ended = take_ended_locked();
    queue_.push_back(Job{std::move(job), std::move(cancel)});
    // Each queued job needs a waiting thread of its own; with too few, start one.
    if (waiting_ >= queue_.size()) {
      queued_.notify_one();
    } else {
      // Ids only grow, so an id left in ended_ never names a thread started later.
      const std::uint64_t id = next_id_++;
      try {
        threads_.emplace(id, std::thread([this, id] { work(id); }));
      } catch (const std::system_error&) {
        // The job waits for a thread to come free; with none at all it cannot run.
        queued_.notify_one();
        // While some thread is alive the job stays queued and run() still answers true: it runs
        // once that thread comes free.
        if (threads_.empty()) {
          queue_.pop_back();
          return false;
        }
      }
    }
  }
  // Joined outside the lock, because each ended thread took mutex_ last to list its id and must be
  // able to finish returning.
  for (auto& t : ended) t.join();
  return true;
}

void BlockingPool::work(std::uint64_t id) {
  platform::set_current_thread_name("comandos");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      // With max_idle_ 4 and four threads already waiting, a fifth thread that finds the queue
      // empty ends instead of waiting.
      if (stopped_ || waiting_ >= max_idle_) break;
      ++waiting_;
      queued_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      --waiting_;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    job.run();
    // Destroying the job's captures before the lock is taken again lets their destructors call
    // into the pool, run() included, without blocking on mutex_.
    job = {};
    lock.lock();
    --running_;
  }
  // After shutdown() the thread is no longer listed; it is joined there.
  if (!stopped_) ended_.push_back(id);
}

void BlockingPool::shutdown() {
  std::deque<Job> cancelled;
  std::vector<std::thread> all;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // The swap lets the cancel functions run after the lock is released, so they may call run(),
    // which then returns false.
    cancelled.swap(queue_);
    queued_.notify_all();
    for (auto& [id, t] : threads_) all.push_back(std::move(t));
    threads_.clear();
    ended_.clear();
  }
  for (Job& job : cancelled) {
    if (job.cancel) job.cancel();
  }
  for (auto& t : all) {
    if (t.joinable()) t.join();
  }
}

std::size_t BlockingPool::threads() {
  std::lock_guard lock(mutex_);
  // Ended threads stay in threads_ until the next run() takes them, so they are subtracted here.
  return threads_.size() - ended_.size();
}

std::size_t BlockingPool::busy() {
  std::lock_guard lock(mutex_);
  return running_;
}

DeadlineTimer::DeadlineTimer(platform::Clock& clock) : clock_(clock) {}

DeadlineTimer::~DeadlineTimer() {
  shutdown();
}

std::optional<DeadlineTimer::Id> DeadlineTimer::add(std::chrono::milliseconds after,
                                                    std::function<void()> fire) {
  std::lock_guard lock(mutex_);
  if (stopped_) return std::nullopt;
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  const Id id = next_id_++;
  entries_.emplace(id, Entry{clock_.steady_ms() + after.count(), std::move(fire)});
  ++generation_;
  changed_.notify_all();
  return id;
}

bool DeadlineTimer::cancel(Id id) {
  std::lock_guard lock(mutex_);
  if (entries_.erase(id) == 0) return false;
  ++generation_;
  changed_.notify_all();
  return true;
}

void DeadlineTimer::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    entries_.clear();
    ++generation_;
    changed_.notify_all();
  }
  // A fire function may call shutdown() on the timer thread itself, which cannot join itself, so
  // the join is skipped there.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void DeadlineTimer::loop() {
  platform::set_current_thread_name("plazos");
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (entries_.empty()) {
      changed_.wait(lock, [&] { return stopped_ || !entries_.empty(); });
      continue;
    }
    auto next = entries_.begin();
    // The map is ordered by id, not by deadline, so the earliest is found by a scan; among equal
    // deadlines the lower id, added first, wins.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.due_ms < next->second.due_ms) next = it;
    }
    const std::int64_t now = clock_.steady_ms();
    if (next->second.due_ms <= now) {
      std::function<void()> fire = std::move(next->second.fire);
      entries_.erase(next);
      lock.unlock();
      // Called without the lock, so the function may add or cancel deadlines; cancelling its own
      // id then returns false, since its entry is already erased.
      fire();
      lock.lock();
      continue;
    }
    // The wait ends at the entry's moment however late it begins: time that passes before it
    // takes hold (the thread put aside on a busy machine) counts.
    const std::uint64_t seen = generation_;
    const std::int64_t due = next->second.due_ms;
    // A raised generation ends the wait early, so an earlier deadline added meanwhile is found on
    // the next pass.
    clock_.wait_for(lock, changed_, std::chrono::milliseconds(due - now),
                    [&] { return stopped_ || generation_ != seen || clock_.steady_ms() >= due; });
  }
}

}  // namespace mercavo
