#pragma once
// Cryptographically strong random bytes.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace mercavo::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;

  // Fills `out` completely, or returns a Spanish error text and leaves `out` unspecified.
  virtual std::expected<void, std::string> fill(std::span<std::byte> out) = 0;
};

// getrandom(2).
RandomSource& system_random();

}  // namespace mercavo::platform
