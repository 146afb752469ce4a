#pragma once
// Floats that are not ordinary numbers, for the cases that feed them to comparisons and sorts.

#include <limits>

namespace mercavo::test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace mercavo::test
