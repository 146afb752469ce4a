#pragma once
// Shared by the fuzz targets: reading typed values off the fuzzer's bytes, and the invariant
// check that turns a broken promise into a crash the fuzzer reports.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mercavo::fuzzing {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// Little-endian values from the input; past its end every byte reads as 0.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  std::uint8_t byte() { return done() ? 0 : *p_++; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  double f64() {
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // 0 when fewer than four bytes are left (they are consumed).
  float f32() {
    float v = 0;
    if (end_ - p_ >= 4) {
      std::memcpy(&v, p_, 4);
      p_ += 4;
    } else {
      p_ = end_;
    }
    return v;
  }
  // Up to `n` bytes, fewer at the end of the input.
  std::string text(std::size_t n) {
    n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
    std::string out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return out;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace mercavo::fuzzing
