#pragma once
// A thread made for one piece of work that needs a larger stack than the system's default, run
// while the caller waits for it.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace mercavo::platform {

class StackThreads {
 public:
  virtual ~StackThreads() = default;

  // Runs `body` on a new thread whose stack holds `stack_bytes`, and returns once it has ended.
  // When no such thread can be made, `body` never runs and the error is the system's text,
  // "{message} (os error {number})". `body` must not throw.
  virtual std::expected<void, std::string> run_and_wait(std::size_t stack_bytes,
                                                        std::function<void()> body) = 0;
};

// POSIX threads.
StackThreads& system_stack_threads();

}  // namespace mercavo::platform
