/*
 * Tests the text helpers that turn screenshot word boxes into layout facts. They cover reducing
 * words for header matching, grouping boxes into rows, repairing letters read in place of digits,
 * and parsing money, quantities and counters. They also cover joining split money words into
 * tokens, finding the next word on a line and measuring gaps between money columns. Each helper is
 * called directly on small TextItem lists built with word_at. refs gives pointers into such a
 * list, so the list must outlive them.
 */
#include "layout/layout_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mercavo {
namespace {

using std::nullopt;
const std::vector<std::string> kNone;

// The default box is 30 by 10 pixels, so a word's centre is at x + 15, y + 5.
TextItem word_at(std::string text, float x, float y, float w = 30, float h = 10) {
  return TextItem{std::move(text), x, y, w, h};
}

// The pointers refer into items and are valid only while that vector is alive and unchanged.
ItemRefs refs(const std::vector<TextItem>& items) {
  ItemRefs out;
  for (const auto& item : items) out.push_back(&item);
  return out;
}

// Only letters are kept, accented ones included, and upper case is lowered. Digits, dots and
// spaces are dropped, so "F12 Cobrar" becomes "fcobrar".
TEST(LettersOnlyLower, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"P. Unit.", "punit"}, {"Descripción", "descripción"},
      {"CANT.", "cant"},     {"F12 Cobrar", "fcobrar"},
      {"$1,234.56", ""},     {"ÍMPORTE", "ímporte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(letters_only_lower(in), out) << in;
}

// From the table: a match needs equal reduced letters, or one starting the other with at least
// four letters on the shorter side. An empty reduction never matches.
TEST(MatchesHeaderKeyword, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> keywords;
    bool matches;
  };
  const Case cases[] = {
      {"Cant.", {"cant"}, true},
      {"Cantidad", {"cant"}, true},
      {"Can", {"cant"}, false},  // 3 letters only start the keyword
      {"P.U.", {"pu"}, true},
      {"Pub", {"pu"}, false},
      {"Impor", {"importe"}, true},
      {"Imp", {"importe"}, false},
      {"Descripción", {"descrip"}, true},
      {"Descrip", {"descripción"}, true},
      {"IMPORTE", {"precio", "importe"}, true},
      {"Importe", {}, false},
      {"123", {"cant"}, false},
      {"P. Unit.", {"precio", "pu", "punit"}, true},
      {"Cant", {"c.a.n.t"}, true},  // the keyword is reduced to letters too
      {"...", {""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_header_keyword(c.text, c.keywords), c.matches) << c.text;
  }
}

TEST(GroupLayoutRows, ComparesWithTheRowsFirstItem) {
  // Centres 0, 5 and 9 with height 10: 5 joins (5 < 6), 9 opens a row although only 4 from 5.
  const std::vector<TextItem> items = {word_at("c", 0, 4), word_at("a", 10, -5),
                                       word_at("b", 0, 0)};
  const auto rows = group_layout_rows(refs(items));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 2u);
  EXPECT_EQ(rows[0][0]->text, "b");  // sorted by x within the row
  EXPECT_EQ(rows[0][1]->text, "a");
  ASSERT_EQ(rows[1].size(), 1u);
  EXPECT_EQ(rows[1][0]->text, "c");
}

// Sorting is stable for equal keys. NaN and infinite boxes still land in some row, so no item is
// lost.
TEST(GroupLayoutRows, EqualKeysKeepInputOrderAndNonFiniteBoxesDoNotStopIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<TextItem> items = {word_at("x1", 5, 0), word_at("x2", 5, 0),
                                       word_at("n", nan, nan), word_at("i", inf, 0, inf, inf),
                                       word_at("y", 0, 0)};
  const auto rows = group_layout_rows(refs(items));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][0]->text, "y");
  EXPECT_EQ(rows[0][1]->text, "x1");
  EXPECT_EQ(rows[0][2]->text, "x2");
  std::size_t total = 0;
  for (const auto& row : rows) total += row.size();
  EXPECT_EQ(total, items.size());
}

// A row needs a word of at least two letters. "Ñu" passes, so non-ASCII letters count.
TEST(RowHasWord, NeedsTwoLetters) {
  const std::vector<TextItem> yes = {word_at("2", 0, 0), word_at("Pan", 40, 0)};
  const std::vector<TextItem> no = {word_at("2", 0, 0), word_at("x", 40, 0),
                                    word_at("$5.00", 80, 0)};
  EXPECT_TRUE(row_has_word(refs(yes)));
  EXPECT_FALSE(row_has_word(refs(no)));
  EXPECT_TRUE(row_has_word(refs({word_at("Ñu", 0, 0)})));
}

// A word is repaired only when every character is a digit, a lookalike or a separator, after
// trimming spaces. "IO5x" stays as it is because x is none of these.
TEST(RepairDigitLookalikes, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"O.5O", "0.50"}, {"I2", "12"}, {" l0 ", "10"}, {"$1,OOO.OO", "$1,000.00"},
      {"Ô|5", "015"},   {"O", "0"},   {"l", "1"},     {"OO", "OO"},  // no digit, 2 letters
      {"O.O", "0.0"},   {"O.", "O."}, {".", "."},     {"Coca", "Coca"},
      {"IO5x", "IO5x"}, {"", ""},     {"ö,ô", "0,0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(repair_digit_lookalikes(in), out) << in;
}

// From the table: two decimals are read as cents, and three decimals are rounded, so 1.255 gives
// 126. A comma may be the decimal mark. Signs, a single decimal, a bare integer and more than 11
// integer digits are rejected. Leading dollar signs and spaces are allowed, but not inside the
// number.
TEST(ParseLayoutMoney, Table) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"12.50", 1250},
      {"12", nullopt},
      {"1,5", nullopt},
      {"1.250", 125},
      {"1.255", 126},
      {"O.5O", 50},
      {"1,234.56", 123456},
      {"$1,234.56", 123456},
      {"$$ 7.5", 750},
      {"12,50", 1250},
      {"1.234,56", 123456},
      {"12.", nullopt},
      {".50", nullopt},
      {"12.3456", nullopt},
      {"-5.00", nullopt},
      {"5.00-", nullopt},
      {"99999999999.99", 9999999999999},
      {"999999999999.99", nullopt},
      {"1,000,000,000,00.00", nullopt},
      {"$", nullopt},
      {"", nullopt},
      {"12. 50", nullopt},
      {"1$2.00", nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_layout_money(in), out) << in;
}

// A comma may be the decimal mark, lookalikes are repaired ("I2" → 12), and values must stay below
// 100000.
TEST(ParseLayoutQuantity, Table) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"2", 2},       {"1,5", 1.5},  {"0.750", 0.75},    {"100000", nullopt}, {"99999.9", 99999.9},
      {"I2", 12},     {"", nullopt}, {"1.2.3", nullopt}, {"2x", nullopt},     {"-1", nullopt},
      {".", nullopt}, {" 3 ", 3},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_layout_quantity(in), out) << in;
}

// Counters skip lookalike repair and treat a comma as a thousands separator, so "1,204" reads
// 1204.
TEST(ParseCounterNumber, Table) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"12", 12},       {"$3.5", 3.5},           {"1,204", 1204}, {"I2", nullopt},  // no repair
      {"2000000", 2e6}, {"Artículos:", nullopt}, {"", nullopt},   {"$", nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_counter_number(in), out) << in;
}

// Two words join when the gap between them is at most 0.9 × height. "$12" ends at 20, so ".50" at
// 29 leaves a gap of 9 and joins, while one at 30 leaves 10 and does not.
TEST(FindMoneyTokens, JoinsSplitValues) {
  struct Case {
    std::string label;
    std::vector<TextItem> items;
    std::vector<std::int64_t> cents;
  };
  const Case cases[] = {
      {"$12 and .50 close together", {word_at("$12", 0, 0, 20), word_at(".50", 25, 0, 15)}, {1250}},
      {"both parse alone", {word_at("12.50", 0, 0, 30), word_at("3.00", 35, 0, 20)}, {1250, 300}},
      {"too far apart", {word_at("$12", 0, 0, 20), word_at(".50", 30, 0, 15)}, {}},
      {"gap exactly 0.9 x height", {word_at("$12", 0, 0, 20), word_at(".50", 29, 0, 15)}, {1250}},
      {"row by row, left to right",
       {word_at("3.00", 100, 20), word_at("2.00", 100, 0), word_at("1.00", 0, 0)},
       {100, 200, 300}},
      {"words are trimmed before joining",
       {word_at(" 1,2 ", 0, 0, 20), word_at(" 34.00", 22, 0, 30)},
       {123400}},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> got;
    for (const auto& token : find_money_tokens(refs(c.items))) got.push_back(token.cents);
    EXPECT_EQ(got, c.cents) << c.label;
  }
  const std::vector<TextItem> pair = {word_at("$12", 0, 0, 20, 10), word_at(".50", 25, 2, 15, 14)};
  const auto tokens = find_money_tokens(refs(pair));
  ASSERT_EQ(tokens.size(), 1u);
  // The joined span runs from 0 to 40, centre 20. The y centres 5 and 9 average to 7, and the
  // height is the taller box, 14.
  EXPECT_FLOAT_EQ(tokens[0].centre_x, 20);
  EXPECT_FLOAT_EQ(tokens[0].centre_y, 7);
  EXPECT_FLOAT_EQ(tokens[0].height, 14);
}

TEST(NextItemOnLine, FirstCandidateRightOfTheReference) {
  const std::vector<TextItem> items = {word_at("far", 200, 0), word_at("below", 60, 30),
                                       word_at("near", 100, 2), word_at("touching", 39.5f, 0)};
  const TextItem label = word_at("TOTAL", 0, 0, 40);
  // "touching" starts at 39.5, which is right of 40 − 1 = 39, so it counts. "below" is not on the
  // label's line.
  EXPECT_EQ(next_item_on_line(refs(items), label)->text, "far");  // list order, not distance
  EXPECT_EQ(next_item_index_on_line(refs(items), label), 0u);
  EXPECT_EQ(next_item_on_line(refs({items[1]}), label), nullptr);
  EXPECT_EQ(next_item_on_line(refs({items[3]}), label)->text, "touching");  // x > right - 1
  EXPECT_EQ(next_item_on_line({}, label), nullptr);
}

TEST(ColumnGaps, DifferencesOfCentres) {
  const std::vector<MoneyToken> tokens = {{0, 10, 5, 1}, {0, 34, 5, 2}, {0, 40, 5, 3}};
  // Gaps are differences of neighbouring centres: 34 − 10 = 24 and 40 − 34 = 6. Fewer than two
  // tokens give no gaps.
  EXPECT_EQ(column_gaps(tokens), (std::vector<float>{24, 6}));
  EXPECT_TRUE(column_gaps({}).empty());
  EXPECT_TRUE(column_gaps({tokens[0]}).empty());
}

}  // namespace
}  // namespace mercavo
