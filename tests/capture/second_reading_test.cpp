// Reads whose lines and total disagree: when a cart agrees, and which words of other readings
// make it agree.

#include "capture/second_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/rows.hpp"
#include "cart_parse/cart_parser.hpp"

namespace mercavo {
namespace {

CartItem item(double qty, std::optional<std::int64_t> price, std::int64_t amount) {
  return {"Pan", qty, price, amount};
}

TEST(CartLinesAgree, TheAmountsMakeTheTotalAndEveryLineItsAmount) {
  struct Case {
    const char* what;
    std::vector<CartItem> items;
    std::optional<std::int64_t> total;
    bool agree;
    bool disagrees_without_total_required;
  } cases[] = {
      {"amounts make the total", {item(2, 1500, 3000), item(1, 950, 950)}, 3950, true, false},
      {"a cent short", {item(2, 1500, 3000), item(1, 950, 950)}, 3951, false, true},
      {"a weighed line rounds to the cent", {item(1.364, 9320, 12712)}, 12712, true, false},
      {"a price that does not make its amount", {item(2, 1500, 2000)}, 2000, false, true},
      {"a line without a price", {item(1, std::nullopt, 2000)}, 2000, true, false},
      {"no total", {item(1, 100, 100)}, std::nullopt, false, false},
      {"no items", {}, 500, false, false},
  };
  for (const auto& c : cases) {
    Cart cart;
    cart.items = c.items;
    cart.total_cents = c.total;
    EXPECT_EQ(cart_lines_agree(cart), c.agree) << c.what;
    EXPECT_EQ(cart_disagrees(cart, false), c.disagrees_without_total_required) << c.what;
  }
  Cart without_total;
  without_total.items = {item(1, 100, 100)};
  EXPECT_TRUE(cart_disagrees(without_total, true)) << "a receipt prints its total";
  EXPECT_FALSE(cart_disagrees(Cart{}, true)) << "nothing read, nothing to disagree";
}

// Receipt words: a name, a price and an amount on a line, and the total under them.
std::vector<TextItem> receipt(const std::string& amount, const std::string& total) {
  return {{"Leche", 10, 10, 60, 12}, {"2", 80, 10, 8, 12},      {"$15.00", 100, 10, 50, 12},
          {amount, 160, 10, 50, 12}, {"TOTAL", 10, 40, 60, 12}, {total, 160, 40, 50, 12}};
}

bool agrees(const std::vector<TextItem>& items) {
  return cart_lines_agree(parse_cart_rows(group_text_rows(items), true));
}

std::vector<std::string> texts(const std::vector<TextItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.text);
  return out;
}

TEST(AgreeingWords, AWordReadOtherwiseElsewhereIsTakenWhereItMakesTheLinesAgree) {
  // The amount misread ($36.00); another reading has it right and the total wrong.
  const auto first = receipt("$36.00", "$30.00");
  const auto other = receipt("$30.00", "$80.00");
  auto chosen = agreeing_words(first, {other}, agrees);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(texts(*chosen), texts(receipt("$30.00", "$30.00")));
}

TEST(AgreeingWords, TheFewestChangesWin) {
  // Both other readings agree once their words are taken; one word of the first suffices.
  const auto first = receipt("$30.00", "$38.00");
  const auto other = receipt("$38.00", "$38.00");  // agrees only with two changes...
  auto also = receipt("$30.00", "$30.00");         // ...this one with one
  also[0].text = "Lecho";                          // and reads the name otherwise too
  auto chosen = agreeing_words(first, {other, also}, agrees);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(texts(*chosen), texts(receipt("$30.00", "$30.00")));
}

TEST(AgreeingWords, APlaceReadAsTwoWordsInOneReadingAndOneInAnotherIsTakenWhole) {
  // "$30" "00": the decimal point lost; the other reading has one word over both.
  auto first = receipt("$30", "$30.00");
  first[3].width = 30;
  first.push_back({"00", 192, 10, 18, 12});
  const auto other = receipt("$30.00", "$30.00");
  auto chosen = agreeing_words(first, {other}, agrees);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(texts(*chosen), texts(receipt("$30.00", "$30.00")));
}

TEST(AgreeingWords, AWordTheFirstReadingMissedIsAdded) {
  auto first = receipt("$30.00", "$30.00");
  first.erase(first.begin() + 1);  // the quantity lost: 1 × $15.00 is no $30.00
  const auto other = receipt("$30.00", "$30.00");
  auto chosen = agreeing_words(first, {other}, agrees);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(agrees(*chosen));
  EXPECT_EQ(chosen->size(), 6u);
}

TEST(AgreeingWords, NoneWhenNoCombinationAgrees) {
  const auto first = receipt("$36.00", "$30.00");
  EXPECT_FALSE(agreeing_words(first, {receipt("$36.00", "$30.00")}, agrees).has_value())
      << "the same reading again";
  EXPECT_FALSE(agreeing_words(first, {receipt("$37.00", "$31.00")}, agrees).has_value());
  EXPECT_FALSE(agreeing_words(first, {}, agrees).has_value());
}

TEST(AgreeingWords, ManyPlacesAreTriedBoundedly) {
  // Three hundred words read otherwise, none making the lines agree: the search gives up after
  // its bounded number of tries.
  std::vector<TextItem> first, other;
  for (int i = 0; i < 300; ++i) {
    const float y = static_cast<float>(i) * 20;
    first.push_back({"$1.0" + std::to_string(i % 10), 10, y, 50, 12});
    other.push_back({"$2.0" + std::to_string(i % 10), 10, y, 50, 12});
  }
  int calls = 0;
  auto result = agreeing_words(first, {other}, [&](const std::vector<TextItem>&) {
    ++calls;
    return false;
  });
  EXPECT_FALSE(result.has_value());
  EXPECT_LE(calls, 600);
}

}  // namespace
}  // namespace mercavo
