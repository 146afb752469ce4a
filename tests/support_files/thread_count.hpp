#pragma once
// The threads of this process, as the kernel lists them, for tests that check a bound on them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace mercavo::test {

inline std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

// The count once it has stayed the same for `quiet` (servers a test starts may still be starting
// their threads), waiting up to `limit` in real time.
inline std::size_t steady_thread_count(
    std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::size_t last = thread_count();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t now = thread_count();
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= quiet) {
      break;
    }
  }
  return last;
}

// Waits in real time, up to `limit`, until at most `count` threads are left (threads that are
// ending leave the list a moment later); the count then, or the last one seen.
inline std::size_t threads_settled_at_most(
    std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::size_t now = thread_count();
  while (now > count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    now = thread_count();
  }
  return now;
}

}  // namespace mercavo::test
