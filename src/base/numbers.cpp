#include "base/numbers.hpp"

#include <cmath>
#include <limits>

namespace mercavo {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// 2^63: the first double above the i64 range; -2^63 is the lowest i64 and exact in a double.
constexpr double kTwoPow63 = 9223372036854775808.0;

template <typename F>
bool nan_last_less_impl(F a, F b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

std::int64_t round_to_i64_saturating(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  if (r >= kTwoPow63) return kMax;
  if (r < -kTwoPow63) return kMin;
  return static_cast<std::int64_t>(r);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

std::int64_t clamp_to_i64(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(value);
}

std::int64_t saturating_abs(std::int64_t a) {
  if (a == kMin) return kMax;
  return a < 0 ? -a : a;
}

double round_to_thousandths(double value) {
  if (!std::isfinite(value)) return value;
  const double scaled = value * 1000.0;
  // Beyond 2^52 every double is already a whole number; rounding changes nothing.
  if (!std::isfinite(scaled)) return value;
  return std::round(scaled) / 1000.0;
}

bool nan_last_less(float a, float b) {
  return nan_last_less_impl(a, b);
}
bool nan_last_less(double a, double b) {
  return nan_last_less_impl(a, b);
}

}  // namespace mercavo
