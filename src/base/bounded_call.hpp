#pragma once
// A call that may wait without end (a device that does not answer, a spooler that hangs) made
// with a time limit: the work runs on a thread of its own and the caller waits for it on the
// injectable clock. Past the limit the caller goes on without the result; the thread is left to
// finish on its own and its result is dropped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/clock.hpp"

namespace mercavo {

// The result of `work`, or none when `limit` passed first. `work` must own (or share) everything
// it touches, since it may outlive the call.
template <class T>
std::optional<T> call_with_time_limit(platform::Clock& clock, std::chrono::milliseconds limit,
                                      std::function<T()> work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, work = std::move(work)]() mutable {
    T value = work();
    {
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(value);
    }
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  clock.wait_for(lock, shared->done, limit, [&] { return shared->result.has_value(); });
  return std::move(shared->result);
}

}  // namespace mercavo
