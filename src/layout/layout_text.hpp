#pragma once
// Small tools on positioned words for layout detection: header keyword matching, rows for
// geometric work, OCR digit repair, money, quantity and counter values of single words, the
// money values of a set of words, the next word on a line and the gaps between positions.
// Pure functions. Boxes are f32 pixels with y growing downwards; a box with a NaN or an infinity
// never stops them (such a box simply compares as far from everything).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/text_item.hpp"

namespace mercavo {

inline float centre_x(const TextItem& item) {
  return item.x + item.width / 2;
}
inline float centre_y(const TextItem& item) {
  return item.y + item.height / 2;
}
inline float right_edge(const TextItem& item) {
  return item.x + item.width;
}

// Items are handled by reference; a row is a list of items, left to right.
using ItemRefs = std::vector<const TextItem*>;

// Lower case (full Unicode) with only the alphabetic characters kept: "P. Unit." -> "punit".
std::string letters_only_lower(std::string_view text);

// Whether a header text matches a keyword list: a keyword of 4 or more letters matches a text
// that starts with it, or a text of 5 or more letters that starts it; a shorter keyword matches
// only the same letters. An empty text or list matches nothing.
bool matches_header_keyword(std::string_view text, const std::vector<std::string>& keywords);

// A keyword list reduced to letters once, for matching many texts.
class HeaderKeywords {
 public:
  explicit HeaderKeywords(const std::vector<std::string>& keywords);
  // `letters` must be `letters_only_lower` of the text.
  bool matches_letters(std::string_view letters) const;

 private:
  struct Keyword {
    std::string letters;
    std::size_t chars = 0;
  };
  std::vector<Keyword> keywords_;
};

// Rows by centre y: an item joins the newest row when its centre lies within 0.6 x the larger
// height of it and the row's first item; each row ordered by x. Both orders are stable.
std::vector<ItemRefs> group_layout_rows(ItemRefs items);
// Some item of the row has at least 2 alphabetic characters.
bool row_has_word(const ItemRefs& row);

// The trimmed text with OCR look-alikes of digits (I l | and the O forms) turned into 1 and 0
// when the text otherwise reads as a number.
std::string repair_digit_lookalikes(std::string_view text);
// A money word with a decimal separator ("12.50", "$1,234.56", "1.250"); never negative.
std::optional<std::int64_t> parse_layout_money(std::string_view text);
// A quantity word ("2", "0.750", "1,5"), below 100000.
std::optional<double> parse_layout_quantity(std::string_view text);
// An article counter ("12", "$3.5", "1,204").
std::optional<double> parse_counter_number(std::string_view text);

// One money value with the position of the word, or joined pair of words, that shows it.
struct MoneyToken {
  float centre_x = 0;
  float centre_y = 0;
  float height = 0;
  std::int64_t cents = 0;
};

// The money values among the items, row by row, left to right; two close neighbours whose
// joined text is money while one alone is not ("$12" ".50") give one token.
std::vector<MoneyToken> find_money_tokens(const ItemRefs& items);

// The first candidate, in list order, right of the reference (x > its right edge - 1) and on
// its line (centres within 0.7 x the larger height).
const TextItem* next_item_on_line(const ItemRefs& candidates, const TextItem& reference);
// The same as a position in the candidate list.
std::optional<std::size_t> next_item_index_on_line(const ItemRefs& candidates,
                                                   const TextItem& reference);

// Whether the text could be a money word or one half of a joined pair ("$12" ".50"): it holds
// nothing but digits, ',', '.', '$', digit look-alikes and white space. A set of words none of
// which passes has no money token.
bool may_be_money_part(std::string_view text);

// next_item_index_on_line for many references over one candidate list: the same answers, found
// in about log n steps each on ordinary text instead of a scan of the whole list.
class NextOnLine {
 public:
  explicit NextOnLine(const ItemRefs& candidates);
  std::optional<std::size_t> find(const TextItem& reference) const;

 private:
  struct Bounds {
    float max_x, min_cy, max_cy, max_h;
  };
  std::optional<std::size_t> search(std::size_t node, std::size_t lo, std::size_t hi,
                                    const TextItem& reference, float min_x, float cy) const;
  const ItemRefs& candidates_;
  std::vector<Bounds> tree_;  // a segment tree over the candidate positions
};

// The differences of centre_y between consecutive tokens (sorted by centre_y).
std::vector<float> column_gaps(const std::vector<MoneyToken>& tokens);

}  // namespace mercavo
