/*
 * Tests the number helpers. A double is rounded to int64 with halves away from zero, ends that
 * saturate and NaN mapped to 0. Add, subtract, multiply and abs clamp instead of overflowing.
 * Rounding to thousandths sends halves away from zero. nan_last_less is a comparator that puts NaN
 * after every other value, for floats and doubles alike.
 */
#include "base/numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mercavo {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RoundToI64Saturating, Table) {
  struct Case {
    double in;
    std::int64_t out;
  };
  // 0.49999999999999994 is the largest double below 0.5 and must give 0. Adding 0.5 and flooring
  // would give 1 here, because that sum rounds to 1.0.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.5, 1},
      {-0.5, -1},
      {1.5, 2},
      {2.5, 3},
      {-2.5, -3},
      {0.49999999999999994, 0},
      {1234.4999, 1234},
      {kNaN, 0},
      {-kNaN, 0},
      {kInf, kMax},
      {-kInf, kMin},
      {9223372036854775808.0, kMax},                 // 2^63, just above the range
      {-9223372036854775808.0, kMin},                // -2^63 is exactly the lowest value
      {-9223372036854777856.0, kMin},                // the next double below -2^63
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {1e300, kMax},
      {-1e300, kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(round_to_i64_saturating(c.in), c.out) << c.in;
}

TEST(SaturatingArithmetic, ClampsInsteadOfOverflowing) {
  EXPECT_EQ(saturating_add(1, 2), 3);
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  // kMax + kMin is exactly -1 and never overflows, so nothing is clamped.
  EXPECT_EQ(saturating_add(kMax, kMin), -1);
  EXPECT_EQ(saturating_sub(5, 7), -2);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  EXPECT_EQ(saturating_sub(kMax, -1), kMax);
  // 0 - kMin would be 2^63, one past kMax, so it clamps; -1 - kMin is kMax exactly, with no clamp
  // needed.
  EXPECT_EQ(saturating_sub(0, kMin), kMax);
  EXPECT_EQ(saturating_sub(-1, kMin), kMax);
  EXPECT_EQ(saturating_mul(-3, 4), -12);
  EXPECT_EQ(saturating_mul(kMax, 2), kMax);
  EXPECT_EQ(saturating_mul(kMax, -2), kMin);
  EXPECT_EQ(saturating_mul(kMin, -1), kMax);
  EXPECT_EQ(saturating_mul(kMin, 0), 0);
  EXPECT_EQ(saturating_abs(-5), 5);
  // kMin has no positive int64 counterpart, so its absolute value clamps to kMax.
  EXPECT_EQ(saturating_abs(kMin), kMax);
  EXPECT_EQ(saturating_abs(kMax), kMax);
}

TEST(RoundToThousandths, HalvesAwayFromZero) {
  EXPECT_DOUBLE_EQ(round_to_thousandths(1.0 / 3.0), 0.333);
  EXPECT_DOUBLE_EQ(round_to_thousandths(2.0 / 3.0), 0.667);
  EXPECT_DOUBLE_EQ(round_to_thousandths(0.0125), 0.013);  // 12.5 after scaling, exactly
  EXPECT_DOUBLE_EQ(round_to_thousandths(-0.0125), -0.013);
  EXPECT_DOUBLE_EQ(round_to_thousandths(3.0), 3.0);
  // Values too large to hold a fraction come back unchanged, and NaN and the infinities pass
  // through as they are.
  EXPECT_DOUBLE_EQ(round_to_thousandths(1e300), 1e300);
  EXPECT_TRUE(std::isnan(round_to_thousandths(kNaN)));
  EXPECT_EQ(round_to_thousandths(kInf), kInf);
  EXPECT_EQ(round_to_thousandths(-kInf), -kInf);
}

TEST(NanLastLess, IsAStrictWeakOrderThatPutsNanLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(nan_last_less(1.0f, 2.0f));
  EXPECT_FALSE(nan_last_less(2.0f, 1.0f));
  EXPECT_TRUE(nan_last_less(inf, nan));
  EXPECT_FALSE(nan_last_less(nan, inf));
  EXPECT_FALSE(nan_last_less(nan, nan));
  // -0 and 0 compare equal, so neither is less than the other.
  EXPECT_FALSE(nan_last_less(-0.0f, 0.0f));
  EXPECT_FALSE(nan_last_less(0.0f, -0.0f));
  EXPECT_TRUE(nan_last_less(-inf, -1e30f));

  struct Key {
    float v;
    int id;
  };
  // The stable sort gives -inf, then both 1s in input order (ids 4 and 6), then 3 and inf. Last
  // come both NaNs in input order (ids 0 and 3), which shows that NaNs compare equal to each
  // other.
  std::vector<Key> keys = {{nan, 0}, {3, 1}, {-inf, 2}, {nan, 3}, {1, 4}, {inf, 5}, {1, 6}};
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& a, const Key& b) { return nan_last_less(a.v, b.v); });
  std::vector<int> ids;
  for (const Key& k : keys) ids.push_back(k.id);
  EXPECT_EQ(ids, (std::vector<int>{2, 4, 6, 1, 5, 0, 3}));

  EXPECT_TRUE(nan_last_less(1.0, kNaN));
  EXPECT_FALSE(nan_last_less(kNaN, 1.0));
}

}  // namespace
}  // namespace mercavo
