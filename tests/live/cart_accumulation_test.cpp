#include "live/cart_accumulation.hpp"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mercavo {
namespace {

using Shown = std::array<std::uint64_t, 3>;

CartItem line(int i, std::int64_t amount = -1) {
  CartItem item;
  item.name = fmt::format("Producto {}", i);
  item.amount_cents = amount < 0 ? 100 * i : amount;
  item.price_cents = item.amount_cents;
  return item;
}

// Lines first..last of the sale, with the sale's total (sum of all `of` lines) when asked.
Cart view(int first, int last, std::optional<std::int64_t> total = std::nullopt) {
  Cart cart;
  for (int i = first; i <= last; ++i) cart.items.push_back(line(i));
  cart.total_cents = total;
  return cart;
}

std::int64_t total_of(int count) {
  std::int64_t sum = 0;
  for (int i = 1; i <= count; ++i) sum += 100 * i;
  return sum;
}

std::vector<std::string> names(const std::vector<CartItem>& items) {
  std::vector<std::string> out;
  for (const CartItem& item : items) out.push_back(item.name);
  return out;
}

std::vector<std::string> names_of(std::initializer_list<int> numbers) {
  std::vector<std::string> out;
  for (int i : numbers) out.push_back(fmt::format("Producto {}", i));
  return out;
}

TEST(CartAccumulation, ScrollingDownThroughALongSale) {
  CartAccumulation acc;
  const std::int64_t total = total_of(14);
  auto first = accumulate_cart(acc, view(1, 10, total));
  EXPECT_EQ(first.shown, (Shown{0, 10, 10}));
  EXPECT_FALSE(first.complete);  // four lines are still below the window
  auto second = accumulate_cart(acc, view(5, 14, total));
  EXPECT_EQ(second.shown, (Shown{4, 10, 14}));
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(names(second.items), names_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  // Scrolling back up to the top keeps all fourteen lines.
  auto third = accumulate_cart(acc, view(1, 10, total));
  EXPECT_EQ(third.shown, (Shown{0, 10, 14}));
  EXPECT_TRUE(third.complete);
}

TEST(CartAccumulation, SaleGrowingOneLineAtATimeInAFullWindow) {
  CartAccumulation acc;
  for (int last = 1; last <= 20; ++last) {
    const int first = last > 8 ? last - 7 : 1;  // an 8-line window following the newest line
    auto merged = accumulate_cart(acc, view(first, last, total_of(last)));
    ASSERT_EQ(merged.items.size(), static_cast<std::size_t>(last)) << last;
    EXPECT_TRUE(merged.complete) << last;
    EXPECT_EQ(merged.shown[2], static_cast<std::uint64_t>(last));
  }
}

TEST(CartAccumulation, ViewInsideTheListReplacesInPlace) {
  CartAccumulation acc;
  accumulate_cart(acc, view(1, 10));
  accumulate_cart(acc, view(5, 14));
  Cart changed = view(3, 7);
  changed.items[2] = line(5, 1000);  // line 5's quantity changed
  changed.items[2].qty = 2;
  auto merged = accumulate_cart(acc, changed);
  EXPECT_EQ(merged.shown, (Shown{2, 5, 14}));
  EXPECT_EQ(merged.items[4].amount_cents, 1000);
  EXPECT_EQ(merged.items[4].qty, 2);
}

TEST(CartAccumulation, ScrollingBackUpAndUnrelatedViews) {
  CartAccumulation acc;
  accumulate_cart(acc, view(3, 8));
  // A view whose first line is new and whose last line is the list's first: it ends there.
  auto up = accumulate_cart(acc, view(1, 3));
  EXPECT_EQ(names(up.items), names_of({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(up.shown, (Shown{0, 3, 8}));
  // Nothing in common: appended at the end.
  auto other = accumulate_cart(acc, view(20, 21));
  EXPECT_EQ(other.shown, (Shown{8, 2, 10}));
}

TEST(CartAccumulation, CodesTellLinesApartOnlyWhenBothHaveOne) {
  const struct {
    std::optional<std::string> kept, seen;
    std::size_t lines;
  } cases[] = {
      {"750100", "750200", 2},  // different products of the same name
      {"750100", "750100", 1},
      {"750100", std::nullopt, 1},
      {std::nullopt, "750200", 1},
  };
  for (const auto& c : cases) {
    CartAccumulation acc;
    Cart first = view(1, 1);
    first.codes = {c.kept};
    accumulate_cart(acc, first);
    Cart second = view(1, 1);
    second.codes = {c.seen};
    EXPECT_EQ(accumulate_cart(acc, second).items.size(), c.lines);
  }
}

TEST(CartAccumulation, OneStaleLineExplainingTheExcessIsDropped) {
  // Lines 1..6 seen, then the POS deleted line 2 (200) while it was above the window.
  CartAccumulation acc;
  accumulate_cart(acc, view(1, 4));
  const std::int64_t total = total_of(6) - 200;
  auto merged = accumulate_cart(acc, view(3, 6, total));
  EXPECT_TRUE(merged.complete);
  EXPECT_EQ(names(merged.items), names_of({1, 3, 4, 5, 6}));
  EXPECT_EQ(merged.shown, (Shown{1, 4, 5}));
}

TEST(CartAccumulation, NoRepairWhenAmbiguousOrShort) {
  {  // two lines outside the view could explain the excess
    CartAccumulation acc;
    Cart first;
    first.items = {line(1, 500), line(2, 500), line(3, 300)};
    accumulate_cart(acc, first);
    Cart second;
    second.items = {line(3, 300), line(4, 400)};
    second.total_cents = 500 + 300 + 400;
    auto merged = accumulate_cart(acc, second);
    EXPECT_FALSE(merged.complete);
    EXPECT_EQ(merged.items.size(), 4u);
  }
  {  // the lines fall short of the total: nothing removed
    CartAccumulation acc;
    accumulate_cart(acc, view(1, 3));
    auto merged = accumulate_cart(acc, view(3, 4, total_of(4) + 500));
    EXPECT_FALSE(merged.complete);
    EXPECT_EQ(merged.items.size(), 4u);
  }
}

TEST(CartAccumulation, ViewsWithoutLines) {
  CartAccumulation acc;
  accumulate_cart(acc, view(1, 10));
  accumulate_cart(acc, view(5, 14));
  Cart payment;
  payment.total_cents = total_of(14);
  auto pay = accumulate_cart(acc, payment);
  EXPECT_EQ(pay.shown, (Shown{14, 0, 14}));
  EXPECT_EQ(pay.items.size(), 14u);
  EXPECT_TRUE(pay.complete);
  auto cleared = accumulate_cart(acc, Cart{});
  EXPECT_EQ(cleared.shown, (Shown{0, 0, 0}));
  EXPECT_TRUE(cleared.items.empty());
  EXPECT_TRUE(cleared.complete);
  EXPECT_FALSE(acc.active);
}

TEST(CartAccumulation, HugeAmountsSaturate) {
  CartAccumulation acc;
  Cart first;
  first.items = {line(1, INT64_MAX), line(2, INT64_MAX)};
  accumulate_cart(acc, first);
  Cart second;
  second.items = {line(3, INT64_MAX)};
  second.total_cents = INT64_MIN;
  auto merged = accumulate_cart(acc, second);  // must not overflow (UBSan)
  EXPECT_FALSE(merged.complete);
}

}  // namespace
}  // namespace mercavo
