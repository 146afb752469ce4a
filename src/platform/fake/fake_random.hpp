#pragma once
// Random bytes scripted by the test: a repeating pattern, or a failure of every draw or of the
// draws of one size.

#include <map>
#include <mutex>
#include <optional>
#include <string>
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

  // Every draw of exactly `size` bytes fails with `error`; the others go on as before.
  void fail_draws_of(std::size_t size, std::string error) {
    std::lock_guard lock(mutex_);
    size_errors_[size] = std::move(error);
  }

  std::expected<void, std::string> fill(std::span<std::byte> out) override {
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    if (auto it = size_errors_.find(out.size()); it != size_errors_.end()) {
      return std::unexpected(it->second);
    }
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
  std::map<std::size_t, std::string> size_errors_;
};

}  // namespace mercavo::platform
