/*
 * Checks the cart helpers that sum item amounts and compare that sum with a printed total, compare
 * item lists field by field, match items by name and code, and find the next position holding a
 * given amount. Sums stay within int64 by saturating at its bounds, so overflowing amounts still
 * compare. The tolerance cases show an allowance that grows with the number of items, with an
 * empty cart counted as one item. The index search consumes the positions it passes, so repeated
 * calls resume after the last match.
 */
#include "cart_model/cart_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>

namespace mercavo {
namespace {

// Amounts at the int64 limits, to check that sums and differences saturate instead of wrapping.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Quantity 1 and no unit price unless given.
CartItem item(std::string name, std::int64_t amount, double qty = 1,
              std::optional<std::int64_t> price = std::nullopt) {
  return CartItem{std::move(name), qty, price, amount};
}

// A set total is returned instead of the sum; otherwise the sum clamps at kMax or kMin, and an
// empty cart sums to 0.
TEST(SumItemAmounts, TotalWinsElseTheSaturatingSum) {
  Cart cart;
  cart.items = {item("a", 1000), item("b", 2500)};
  EXPECT_EQ(sum_item_amounts(cart), 3500);
  cart.total_cents = 9999;
  EXPECT_EQ(sum_item_amounts(cart), 9999);
  cart.total_cents.reset();
  cart.items = {item("a", kMax), item("b", 5)};
  EXPECT_EQ(sum_item_amounts(cart), kMax);
  cart.items = {item("a", kMin), item("b", -5)};
  EXPECT_EQ(sum_item_amounts(cart), kMin);
  EXPECT_EQ(sum_item_amounts(Cart{}), 0);
}

TEST(CartSumMatchesTotal, Table) {
  const std::vector<CartItem> three = {item("a", 3000), item("b", 3000), item("c", 4006)};
  struct Case {
    std::string label;
    std::vector<CartItem> items;
    std::optional<std::int64_t> total;
    std::optional<double> counter;
    bool matches;
  };
  // The rows fit 2 cents per item (3 items allow 6, 7 fails; no items allow 2, 3 fails) and 0.0015
  // per item for the counter, compared here against 3 for three items of quantity 1: 3.004 passes
  // and 3.0045 fails. When both a total and a counter are given, both must pass.
  const Case cases[] = {
      {"6 cents off with 3 items", three, 10000, std::nullopt, true},
      {"7 cents off with 3 items",
       {item("a", 3000), item("b", 3000), item("c", 4007)},
       10000,
       std::nullopt,
       false},
      {"no total, no counter", three, std::nullopt, std::nullopt, true},
      {"no items count as one", {}, 2, std::nullopt, true},
      {"no items, 3 cents", {}, 3, std::nullopt, false},
      {"counter within 0.0015 per item", three, std::nullopt, 3.004, true},
      {"counter off", three, std::nullopt, 3.0045, false},
      {"both must agree", three, 10006, 4, false},
      {"NaN counter never agrees", three, std::nullopt, std::nan(""), false},
      {"sum overflow saturates", {item("a", kMax), item("b", kMax)}, kMax, std::nullopt, true},
      {"difference overflow saturates", {item("a", kMin)}, kMax, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cart_sum_matches_total(c.items, c.total, c.counter), c.matches) << c.label;
  }
}

TEST(CartItemsEqual, ComparesEveryField) {
  const std::vector<CartItem> base = {item("Coca", 3000, 2, 1500), item("Pan", 850)};
  EXPECT_TRUE(cart_items_equal(base, base));
  auto changed = base;
  changed[0].qty = 3;
  EXPECT_FALSE(cart_items_equal(base, changed));
  changed = base;
  changed[1].amount_cents = 851;
  EXPECT_FALSE(cart_items_equal(base, changed));
  changed = base;
  changed[0].name = "coca";
  EXPECT_FALSE(cart_items_equal(base, changed));
  changed = base;
  changed[0].price_cents.reset();
  EXPECT_FALSE(cart_items_equal(base, changed));
  changed = base;
  changed[1].price_cents = 850;  // absent against present
  EXPECT_FALSE(cart_items_equal(base, changed));
  changed = base;
  // NaN compares unequal even to itself, so a list holding it is unequal to its own copy.
  changed[0].qty = std::nan("");
  EXPECT_FALSE(cart_items_equal(changed, changed));  // a NaN is never equal
  // Lists of different lengths are never equal.
  EXPECT_FALSE(cart_items_equal(base, {base[0]}));
  EXPECT_TRUE(cart_items_equal({}, {}));
}

TEST(SameCartItem, NamesAndCodes) {
  const auto coded = [](std::string name, std::optional<std::string> code) {
    return CodedCartItem{item(std::move(name), 100), std::move(code)};
  };
  // Names must match exactly, including spaces; codes only decide when both items have one.
  EXPECT_TRUE(same_cart_item(coded("Coca", "750"), coded("Coca", "750")));
  EXPECT_FALSE(same_cart_item(coded("Coca", "750"), coded("Coca", "751")));
  EXPECT_TRUE(same_cart_item(coded("Coca", "750"), coded("Coca", std::nullopt)));
  EXPECT_TRUE(same_cart_item(coded("Coca", std::nullopt), coded("Coca", std::nullopt)));
  EXPECT_FALSE(same_cart_item(coded("Coca", std::nullopt), coded("Coca ", std::nullopt)));
}

TEST(FindCartItemIndex, ConsumesUpToTheMatch) {
  const std::vector<CodedCartItem> items = {
      {item("a", 100), {}}, {item("b", 200), {}}, {item("c", 100), {}}, {item("d", 300), {}}};
  const std::vector<std::size_t> positions = {0, 1, 2, 3};
  std::span<const std::size_t> rest(positions);
  // Each call consumes the positions up to and including the match: 100 is found at 0, then at 2,
  // and then no more.
  EXPECT_EQ(find_cart_item_index(rest, items, 100), 0u);
  EXPECT_EQ(rest.size(), 3u);
  EXPECT_EQ(find_cart_item_index(rest, items, 100), 2u);  // resumes after the first match
  EXPECT_EQ(rest.size(), 1u);
  EXPECT_EQ(find_cart_item_index(rest, items, 100), std::nullopt);
  EXPECT_TRUE(rest.empty());

  // Any input sequence: a list, with positions past the end passed over.
  const std::list<int> candidates = {7, 3, 1};
  auto it = candidates.begin();
  EXPECT_EQ(find_cart_item_index(it, candidates.end(), items, 300), 1u + 2u);
  EXPECT_EQ(*it, 1);
  EXPECT_EQ(find_cart_item_index(it, candidates.end(), items, 200), 1u);
  EXPECT_EQ(it, candidates.end());
}

}  // namespace
}  // namespace mercavo
