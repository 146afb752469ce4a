/*
 * Checks how group_text_rows turns loose recognised text items into one string per screen row,
 * ordered top to bottom. Items whose vertical centres lie within a tolerance join a row, and the
 * row's centre then moves to the running mean of its items. Within a row, items are ordered by x
 * and joined by two spaces after trimming. Items with the same untrimmed text less than 4 pixels
 * apart count once. The tests also pin down dropped items, non-finite boxes, overflow and
 * ill-formed text.
 */
#include "capture/rows.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support_files/float_values.hpp"

namespace mercavo {
namespace {

using Rows = std::vector<std::string>;

// An item whose vertical centre is `centre` (y = centre - height / 2).
TextItem at(std::string text, float x, float centre, float height = 6.0f) {
  // Width is fixed at 10 and only y moves with the centre, so at("a", 0, 3) gives y = 0 and height
  // 6.
  return TextItem{std::move(text), x, centre - height / 2.0f, 10.0f, height};
}

using test::kInf;
using test::kNaN;

TEST(GroupTextRows, EmptyAndDroppedItemsGiveNoRows) {
  EXPECT_EQ(group_text_rows({}), Rows{});
  // Items with a height of zero, below zero or NaN are dropped, and so is any text made only of
  // spaces, tabs or no-break spaces.
  EXPECT_EQ(group_text_rows({at("a", 0, 0, 0.0f), at("b", 0, 0, -5.0f), at("c", 0, 0, kNaN),
                             at("", 0, 0), at("  \t\u00a0", 0, 0)}),
            Rows{});
}

TEST(GroupTextRows, Table) {
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    Rows rows;
  };
  // With heights of 6 the cases put the tolerance at exactly 4. With heights of 20 and 30 they put
  // it at exactly 15.
  const Case cases[] = {
      {"tolerance is inclusive at 4 with heights 6", {at("a", 0, 3), at("b", 10, 7)}, {"a  b"}},
      {"4.01 pixels away opens a new row", {at("a", 0, 3), at("b", 10, 7.01f)}, {"a", "b"}},
      {"heights 20 and 30 give a tolerance of 15",
       {at("a", 0, 10, 20), at("b", 10, 25, 30)},
       {"a  b"}},
      {"just over 15 with heights 20 and 30",
       {at("a", 0, 10, 20), at("b", 10, 25.01f, 30)},
       {"a", "b"}},
      {"same text 3.9 apart is one element",
       {at("12.50", 100, 5), at("12.50", 103.9f, 5)},
       {"12.50"}},
      {"same text 4.0 apart stays twice",
       {at("12.50", 100, 5), at("12.50", 104, 5)},
       {"12.50  12.50"}},
      {"duplicates compare untrimmed text",
       {at("12.50", 100, 5), at(" 12.50", 100, 5)},
       {"12.50  12.50"}},
      {"an element reported twice at the same place shows once",
       {at("Coca Cola", 10, 5), at("Coca Cola", 10, 5), at("2", 0, 5)},
       {"2  Coca Cola"}},
      {"trimmed text and price, text first",
       {at(" Coca ", 10, 5), at("25.00", 200, 5)},
       {"Coca  25.00"}},
      {"trimmed text and price, price first",
       {at("25.00", 200, 5), at(" Coca ", 10, 5)},
       {"Coca  25.00"}},
      {"centres 0, 3, 6: the row centre becomes 1.5 and 6 is 4.5 away",
       {at("a", 0, 0), at("b", 10, 3), at("c", 20, 6)},
       {"a  b", "c"}},
      {"centres 0, 3, 5.5: 5.5 is 4 from the mean 1.5 and joins",
       {at("a", 0, 0), at("b", 10, 3), at("c", 20, 5.5f)},
       {"a  b  c"}},
      {"a duplicate pulls the centre (n stays 1)",
       {at("a", 0, 0), at("a", 1, 4), at("b", 10, 8)},
       {"a  b"}},
      {"a duplicate raises the row height",
       {at("a", 0, 3), at("a", 1, 3, 20), at("b", 10, 12)},
       {"a  b"}},
      {"the row height is the tallest item's",
       {at("a", 0, 3), at("b", 10, 6, 20), at("c", 20, 13)},
       {"a  b  c"}},
      {"equal centres and equal x keep input order", {at("b", 5, 5), at("a", 5, 5)}, {"b  a"}},
      {"rows come top to bottom whatever the input order",
       {at("total", 0, 100), at("2", 0, 50), at("header", 0, 10), at("15.00", 90, 50)},
       {"header", "2  15.00", "total"}},
      {"width is never read",
       {TextItem{"a", 0, 0, kNaN, 6}, TextItem{"b", 10, 0, -100, 6}},
       {"a  b"}},
  };
  // The case name follows a failure, so a broken row rule points at its case.
  for (const Case& c : cases) EXPECT_EQ(group_text_rows(c.items), c.rows) << c.name;
}

TEST(GroupTextRows, NonFiniteBoxesNeverJoinAndSortLast) {
  // The input order is mixed on purpose, so the expected rows show the sort and not the order of
  // arrival.
  const std::vector<TextItem> items = {
      at("nan1", 0, kNaN), at("a", 0, 5),    at("inf", 0, kInf),   at("b", 10, 5),
      at("nan2", 0, kNaN), at("c", kNaN, 5), at("-inf", 0, -kInf),
  };
  // -inf sorts first and opens its own row; the next item cannot be compared with it.
  EXPECT_EQ(group_text_rows(items), (Rows{"-inf", "a  b  c", "inf", "nan1", "nan2"}));

  // A NaN x is never a duplicate and sorts after the numbers in its row.
  EXPECT_EQ(group_text_rows({at("x", kNaN, 5), at("x", kNaN, 5), at("y", 3, 5)}),
            (Rows{"y  x  x"}));

  // An infinite height gives an infinite centre, which joins nothing, not even an infinite
  // tolerance.
  const std::vector<TextItem> tall = {TextItem{"a", 0, 0, 1, 6}, TextItem{"b", 5, 0, 1, kInf}};
  // The centre of "b" is 0 + inf / 2, so comparing it with the centre 3 of "a" can never fall
  // within the tolerance.
  EXPECT_EQ(group_text_rows(tall), (Rows{"a", "b"}));

  // Huge finite boxes: the row centre overflows to infinity and takes no further item.
  const float y = std::numeric_limits<float>::max() / 2.0f;
  const std::vector<TextItem> huge = {TextItem{"a", 0, y, 1, y}, TextItem{"b", 1, y, 1, y},
                                      TextItem{"c", 2, y, 1, y}};
  // Each centre is y + y / 2, which is 0.75 of the float maximum and still finite. So "b" joins
  // "a", and "c" finds the overflowed row centre.
  EXPECT_EQ(group_text_rows(huge), (Rows{"a  b", "c"}));
}

TEST(GroupTextRows, IllFormedTextIsKeptAsIs) {
  // The bytes are not valid UTF-8. Only the ASCII spaces around "a" are trimmed, and every other
  // byte reaches the row unchanged.
  EXPECT_EQ(group_text_rows({at(" a\xC3 ", 0, 5), at("\xFF", 10, 5)}), (Rows{"a\xC3  \xFF"}));
}

}  // namespace
}  // namespace mercavo
