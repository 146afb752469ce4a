#pragma once
// Calls that may wait without end (a device that does not answer, a spooler or a name server
// that hangs) made with a time limit, one outstanding call per resource. Each resource has a
// CallLane: a call runs on a thread of the lane while the caller waits for it on the injectable
// clock; past the limit the caller goes on without the result and the thread is left to finish.
// While that call is still running nothing else starts on the lane: later calls wait for it
// within their own limits. So a resource that hangs holds one thread, however often it is
// asked, and a lane never has more than one thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/clock.hpp"

namespace mercavo {

class CallLane {
 public:
  CallLane() : state_(std::make_shared<State>()) {}
  // A call still running is left to end on its own; nothing of the lane outlives it.
  ~CallLane() {
    std::lock_guard lock(state_->mutex);
    if (!state_->worker.joinable()) return;
    if (state_->busy) {
      state_->worker.detach();
    } else {
      state_->worker.join();
    }
  }
  CallLane(const CallLane&) = delete;
  CallLane& operator=(const CallLane&) = delete;

  // The result of `work`, or none when `limit` passed first (the wait for the lane's earlier
  // call counts). `work` must own (or share) everything it touches, since it may outlive the
  // call. Any thread may call, several at once.
  template <class T>
  std::optional<T> call(platform::Clock& clock, std::chrono::milliseconds limit,
                        std::function<T()> work) {
    const std::shared_ptr<State> state = state_;
    const std::int64_t start = clock.steady_ms();
    std::unique_lock lock(state->mutex);
    // Waits only while the lane is held, so that a free lane costs no wait on the clock.
    if (state->busy && !clock.wait_for(lock, state->changed, limit, [&] { return !state->busy; })) {
      return std::nullopt;
    }
    // The earlier call's thread has ended its work; it is gone once joined.
    if (state->worker.joinable()) state->worker.join();
    auto result = std::make_shared<std::optional<T>>();
    state->busy = true;
    state->worker = std::thread([state, result, work = std::move(work)] {
      T value = work();
      {
        std::lock_guard done(state->mutex);
        *result = std::move(value);
        state->busy = false;
      }
      state->changed.notify_all();
    });
    const auto left = limit - std::chrono::milliseconds(clock.steady_ms() - start);
    clock.wait_for(lock, state->changed, std::max(left, std::chrono::milliseconds(0)),
                   [&] { return result->has_value(); });
    return std::move(*result);
  }

  // Whether a call runs on the lane right now.
  bool busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->busy;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false;
    std::thread worker;
  };
  std::shared_ptr<State> state_;
};

// One lane per named resource (a serial port, a printer queue), made on first use.
class CallLanes {
 public:
  CallLane& lane(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& lane = lanes_[name];
    if (!lane) lane = std::make_unique<CallLane>();
    return *lane;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<CallLane>> lanes_;
};

}  // namespace mercavo
