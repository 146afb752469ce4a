#pragma once
// Builders of accessibility trees and a driver of virtual time for the Java bridge tests.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_java_bridge.hpp"
#include "platform/fake/virtual_clock.hpp"

namespace mercavo::jab_test {

// A clock whose sleeps return at once, moving its time by the slept amount; it notes each
// sleep. Timed waits are real waits. For the worker, so that its message dispatching costs no
// real time and its sleeps can be counted exactly.
class InstantClock final : public platform::Clock {
 public:
  std::int64_t steady_ms() override { return steady_.load(); }
  std::int64_t unix_ms() override { return 1767225600000 + steady_.load(); }
  platform::LocalTime local_time(std::int64_t) override { return {}; }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration.count());
    steady_ += duration.count();
  }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    return cv.wait_for(lock, timeout, ready);
  }
  // The sleeps so far, in milliseconds, and forgets them.
  std::vector<std::int64_t> take_sleeps() {
    std::lock_guard lock(mutex_);
    return std::exchange(sleeps_, {});
  }

 private:
  std::atomic<std::int64_t> steady_{0};
  std::mutex mutex_;
  std::vector<std::int64_t> sleeps_;
};

inline platform::FakeJavaNode node(std::string role, std::string name, int x, int y, int width,
                                   int height, std::vector<platform::FakeJavaNode> children = {}) {
  platform::FakeJavaNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.states = "enabled,visible,showing";
  n.x = x;
  n.y = y;
  n.width = width;
  n.height = height;
  n.children = std::move(children);
  return n;
}

inline platform::FakeJavaNode label(std::string name, int x = 10, int y = 20, int width = 100,
                                    int height = 16) {
  return node("label", std::move(name), x, y, width, height);
}

inline platform::FakeJavaNode panel(std::vector<platform::FakeJavaNode> children) {
  return node("panel", "", 0, 0, 800, 600, std::move(children));
}

// A chain of `levels` labels named "n0", "n1"... each the only child of the one before.
inline platform::FakeJavaNode label_chain(int levels) {
  platform::FakeJavaNode bottom = label("n" + std::to_string(levels - 1));
  for (int depth = levels - 2; depth >= 0; --depth) {
    platform::FakeJavaNode up = label("n" + std::to_string(depth));
    up.children.push_back(std::move(bottom));
    bottom = std::move(up);
  }
  return bottom;
}

// The texts of the items, in order.
template <typename Items>
std::vector<std::string> texts(const Items& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.text);
  return out;
}

// Moves virtual time in 5 ms steps while `threads` threads are blocked on the clock, until
// `done()` holds; after each step the woken threads get 2 ms of real time to act (the virtual
// clock looks at its time every millisecond). False after 30 s of real time. A thread slower
// than that lets time run a step or more ahead of it, so callers check outcomes with margins,
// not exact virtual moments.
template <typename Done>
bool drive(platform::VirtualClock& clock, int threads, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (clock.sleepers() >= threads) {
      clock.advance(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

// Waits in real time, without moving any clock, until `done()` holds; false after 30 s.
template <typename Done>
bool wait_until(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

template <typename T>
bool ready(std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace mercavo::jab_test
