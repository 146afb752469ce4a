#pragma once
// Number helpers that never overflow and never put a NaN into a comparator.

#include <cstdint>

namespace mercavo {

// Rounds to the nearest integer, halves away from zero, and saturates at the ends of i64:
// NaN gives 0, +inf and values above the range give INT64_MAX, -inf and values below INT64_MIN.
std::int64_t round_to_i64_saturating(double value);

// Integer arithmetic that clamps to [INT64_MIN, INT64_MAX] instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);
// Milliseconds from `since` to `now`; 0 when `now` is not later.
inline std::int64_t elapsed_since(std::int64_t now, std::int64_t since) {
  return now > since ? saturating_sub(now, since) : 0;
}
// An unsigned count (a setting in milliseconds, for example) as i64, INT64_MAX when larger.
std::int64_t clamp_to_i64(std::uint64_t value);
// |a|, with |INT64_MIN| clamped to INT64_MAX.
std::int64_t saturating_abs(std::int64_t a);

// The value times 1000, rounded to an integer (halves away from zero), divided by 1000.
// NaN and infinities come back unchanged.
double round_to_thousandths(double value);

// A strict weak order on floats for sorting keys that may be NaN: numbers in their usual order
// (-0 and +0 are equivalent), every NaN after every number, all NaNs equivalent to each other.
// A stable sort with it keeps NaN keys in input order at the end.
bool nan_last_less(float a, float b);
bool nan_last_less(double a, double b);

}  // namespace mercavo
