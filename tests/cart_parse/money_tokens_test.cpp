/*
 * Tables for the money and number token helpers. parse_money_cents reads a token as signed cents,
 * and classify_number_token sorts a token into a word, a number or a product code.
 * find_money_token_from_end picks a money value from the last words of a line, and
 * keep_ascii_digits keeps only the digits 0 to 9. Each table feeds one helper case by case; the
 * classify table also checks the trimmed text kept on the token.
 */
#include "cart_parse/money_tokens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace mercavo {
namespace {

using Cents = std::optional<std::int64_t>;

TEST(ParseMoneyCents, Table) {
  struct Case {
    std::string token;
    Cents cents;
  };
  // Decimals past the cents are rounded half up: "12.345" gives 1235, "12.344" gives 1234 and
  // "0.999" gives 100. A comma followed by two digits is a decimal comma; any other comma is
  // dropped, so "12,5" reads as 125 pesos. At most eleven integer digits are accepted, and
  // rounding "99,999,999,999.999" carries one cent past that limit. A letter O after a leading
  // digit reads as a zero.
  const Case cases[] = {
      {"$1,234.56", 123456},
      {"1,234", 123400},
      {"12,50", 1250},  // decimal comma
      {"12,5", 12500},
      {"1,2,34", 123400},  // two commas: both drop out
      {"1.234,56", std::nullopt},
      {"12.345", 1235},
      {"12.344", 1234},
      {"0.999", 100},
      {"12.3456", std::nullopt},
      {"1.2.3", std::nullopt},
      {"(15.00)", -1500},
      {"-$5", -500},
      {"(5", 500},
      {"5)", 500},
      {"$ 25.00 MXN", 2500},
      {"MXN 25.00", 2500},
      {"MXNMXN$25MXNMXN", 2500},
      {"mxn 25.00", std::nullopt},
      {"1O0", 10000},  // letter O
      {"$1o.\u00d4\u00f6", 1000},
      {"1\u00d60.5\u00f6", 10050},
      {"O5", std::nullopt},   // letter O first: no repair
      {" 1O", 1000},          // leading white space before the digit
      {"-1O", std::nullopt},  // starts with "-": no repair
      {".50", std::nullopt},
      {"$", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12.", 1200},
      {"25.00;", 2500},
      {"25.00,:;", 2500},
      {"\u00a0$12.50\u3000", 1250},
      {"$$12", 1200},
      {"- 12", -1200},
      {"--(12", -1200},
      {"(12) MXN", std::nullopt},  // ")" must be last before the trim
      {"12a", std::nullopt},
      {"1 000", std::nullopt},
      {"12\xC3", std::nullopt},
      {"\xC3\x12", std::nullopt},
      {"1,000,000.5", 100000050},
      {"12345678901", 1234567890100},  // eleven digits are read
      {"99,999,999,999.999", 9999999999999 + 1},
      {"123456789012", std::nullopt},  // twelve are not
      {"000000000001", std::nullopt},
      {"12345678901.50", 1234567890150},
      {"-0", 0},
  };
  // Each case's token labels its failure.
  for (const Case& c : cases) EXPECT_EQ(parse_money_cents(c.token), c.cents) << c.token;
}

// Names the expected alternative. money, quantity and money_like are compared only for kNumber.
struct Expected {
  enum Kind { kWord, kNumber, kCode } kind;
  Cents money = std::nullopt;
  std::optional<double> quantity = std::nullopt;
  bool money_like = false;
};

TEST(ClassifyNumberToken, Table) {
  struct Case {
    std::string token;
    Expected expected;
    // Empty means the token itself is the expected text; it is set only where trimming changes it.
    std::string text = "";
  };
  using E = Expected;
  // Six or more digits make a code, so "123456" is a code while "12345" is a number with both
  // money and quantity. A number below 0 or one with a money mark, such as "$12" or "100000.00",
  // gets no quantity. money_like holds only with a dollar sign or exactly two decimals: "12.50"
  // yes, "12.5" no. Overflowing exponents and "inf" or "nan" stay words.
  const Case cases[] = {
      {"7501055300075", {E::kCode}},
      {"123456", {E::kCode}},
      {" 123456 ", {E::kCode}},
      {"12345", {E::kNumber, 1234500, 12345.0, false}},
      {"2x", {E::kNumber, std::nullopt, 2.0, false}},
      {"X3", {E::kNumber, std::nullopt, 3.0, false}},
      {"xx1.5XX", {E::kNumber, std::nullopt, 1.5, false}},
      {"$12", {E::kNumber, 1200, std::nullopt, true}},
      {"12.50", {E::kNumber, 1250, 12.5, true}},
      {"12.5", {E::kNumber, 1250, 12.5, false}},
      {"12,50", {E::kNumber, 1250, 12.5, false}},
      {"100000.00", {E::kNumber, 10000000, std::nullopt, true}},
      {"99999", {E::kNumber, 9999900, 99999.0, false}},
      {"0", {E::kNumber, 0, 0.0, false}},
      {"Coca", {E::kWord}},
      {"x", {E::kWord}},
      {"", {E::kWord}},
      {"-2", {E::kNumber, -200, std::nullopt, false}},  // below 0: no quantity
      {"+2", {E::kNumber, std::nullopt, 2.0, false}},
      {".5", {E::kNumber, std::nullopt, 0.5, false}},
      {"2e3", {E::kNumber, std::nullopt, 2000.0, false}},
      {"1e-400", {E::kNumber, std::nullopt, 0.0, false}},  // too small: zero
      {"1e400", {E::kWord}},
      {"inf", {E::kWord}},
      {"nan", {E::kWord}},
      {"1.2.3", {E::kWord}},
      {"2 x", {E::kWord}},
      {"1O", {E::kNumber, 1000, std::nullopt, false}},
      {"$1.2.3", {E::kWord}},
      {"12.5\u20ac", {E::kWord}},
      {"(15.00)", {E::kNumber, -1500, std::nullopt, false}},
      {"15.00)", {E::kNumber, 1500, std::nullopt, false}},
      {"\u00a012.50 ", {E::kNumber, 1250, 12.5, true}, "12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const TokenClass got = classify_number_token(c.token);
    const std::string text = c.text.empty() ? c.token : c.text;
    // Only a Word or Number result carries text to compare, so a code checks just the alternative.
    switch (c.expected.kind) {
      case Expected::kCode:
        EXPECT_TRUE(std::holds_alternative<CodeToken>(got));
        break;
      case Expected::kWord:
        ASSERT_TRUE(std::holds_alternative<WordToken>(got));
        EXPECT_EQ(std::get<WordToken>(got).text, text);
        break;
      case Expected::kNumber: {
        ASSERT_TRUE(std::holds_alternative<NumberToken>(got));
        const NumberToken& n = std::get<NumberToken>(got);
        EXPECT_EQ(n.money, c.expected.money);
        EXPECT_EQ(n.quantity, c.expected.quantity);
        EXPECT_EQ(n.money_like, c.expected.money_like);
        EXPECT_EQ(n.text, text);
        break;
      }
    }
  }
}

TEST(FindMoneyTokenFromEnd, Table) {
  struct Case {
    std::vector<std::string> words;
    Cents cents;
  };
  // Reading from the end, the chosen word must be all digits or hold "$" or "."; "1O0" reads as
  // money but fails this test, and "12,50" is skipped in favour of the word before it. A lone "$"
  // followed by "12" still yields 1200.
  const Case cases[] = {
      {{"TOTAL", "$45.50", "3"}, 300},       // the last word is all digits
      {{"TOTAL", "$45.50", "12,50"}, 4550},  // a decimal comma word does not qualify
      {{"TOTAL", "$45"}, 4500},
      {{"45.5", "x"}, 4550},
      {{"TOTAL"}, std::nullopt},
      {{}, std::nullopt},
      {{"1,234"}, std::nullopt},
      {{"1O0"}, std::nullopt},  // reads as money but is neither digits only nor holds $ or .
      {{"$1O0", "abc"}, 10000},
      {{"$", "12"}, 1200},
  };
  for (const Case& c : cases) EXPECT_EQ(find_money_token_from_end(c.words), c.cents);
}

TEST(KeepAsciiDigits, KeepsOnlyAsciiDigitsInOrder) {
  // Non-ASCII digits such as U+0663 and stray bytes are dropped, not converted.
  EXPECT_EQ(keep_ascii_digits("$1,234.56"), "123456");
  EXPECT_EQ(keep_ascii_digits("a\u0663b9\xC3"), "9");
  EXPECT_EQ(keep_ascii_digits(""), "");
  EXPECT_EQ(keep_ascii_digits("Total"), "");
}

}  // namespace
}  // namespace mercavo
