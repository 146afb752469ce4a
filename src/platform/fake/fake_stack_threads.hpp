#pragma once
// Threads scripted by the test: the body runs on the calling thread, or the thread cannot be
// made. Records the stack sizes asked for.

#include <optional>
#include <vector>

#include "platform/thread_stack.hpp"

namespace mercavo::platform {

class FakeStackThreads final : public StackThreads {
 public:
  void fail_with(std::optional<std::string> error) { error_ = std::move(error); }
  const std::vector<std::size_t>& asked() const { return asked_; }

  std::expected<void, std::string> run_and_wait(std::size_t stack_bytes,
                                                std::function<void()> body) override {
    asked_.push_back(stack_bytes);
    if (error_) return std::unexpected(*error_);
    body();
    return {};
  }

 private:
  std::optional<std::string> error_;
  std::vector<std::size_t> asked_;
};

}  // namespace mercavo::platform
