#pragma once
// Random bytes scripted by the test: a repeating pattern, or a failure.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/random_source.hpp"

namespace mercavo::platform {

class FakeRandom final : public RandomSource {
 public:
  // Bytes are taken from `pattern` in order, wrapping around; a counter byte is used when empty.
  explicit FakeRandom(std::vector<std::byte> pattern = {}) : pattern_(std::move(pattern)) {}

  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }

  std::expected<void, std::string> fill(std::span<std::byte> out) override {
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    for (auto& b : out) {
      b = pattern_.empty() ? static_cast<std::byte>(next_ & 0xff)
                           : pattern_[next_ % pattern_.size()];
      ++next_;
    }
    return {};
  }

 private:
  std::mutex mutex_;
  std::vector<std::byte> pattern_;
  std::size_t next_ = 0;
  std::optional<std::string> error_;
};

}  // namespace mercavo::platform
