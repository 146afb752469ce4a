#include "capture/ocr_image.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mercavo {
namespace {

Cart cart_of(std::optional<std::int64_t> total, std::vector<std::int64_t> amounts) {
  Cart cart;
  cart.total_cents = total;
  for (std::int64_t amount : amounts) cart.items.push_back({"x", 1.0, std::nullopt, amount});
  return cart;
}

TEST(CartIsConsistent, OnePercentOfTheTotalAtLeastOnePeso) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::optional<std::int64_t> total;
    std::vector<std::int64_t> amounts;
    bool consistent;
  } cases[] = {
      {10000, {9900}, true},         // difference 100 ≤ 100
      {10000, {9899}, false},        // 101 > 100
      {10000, {5000, 5100}, true},   // over by 100
      {50000, {49400}, false},       // 600 > 500
      {50000, {49500}, true},        // 500 ≤ 500
      {0, {}, true},                 // a total of 0 with no items
      {500, {}, false},              // a total without items
      {std::nullopt, {}, true},      // no total
      {std::nullopt, {1, 2}, true},  // no total, whatever the items
      {-10000, {-9900}, true},       // a refund: magnitude counts
      {-10000, {-9899}, false},
      {kMax, {kMax, kMax}, false},  // sums beyond 64 bits do not wrap
      {kMin, {kMin}, true},
      {kMax, {kMax / 2, kMax / 2 + 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cart_is_consistent(cart_of(c.total, c.amounts)), c.consistent)
        << (c.total ? std::to_string(*c.total) : "none") << " with " << c.amounts.size()
        << " items";
  }
}

}  // namespace
}  // namespace mercavo
