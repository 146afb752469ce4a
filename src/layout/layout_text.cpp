/*
 * Implements the word-level tools declared in the header. Text is reduced to lower-case letters
 * for keyword tests, or repaired for OCR digit look-alikes and parsed into cents or decimal
 * numbers. Items are grouped into rows by centre y, then ordered by x. find_money_tokens builds on
 * group_layout_rows and parse_layout_money, and joins close neighbours whose combined text reads
 * as money. NextOnLine gives the same answers as next_item_index_on_line through a segment tree of
 * bounds built once in its constructor; it keeps a reference to the candidate list, so that list
 * must outlive it and stay unchanged.
 */
#include "layout/layout_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "layout/stable_order.hpp"

namespace mercavo {
namespace {

// An empty text passes, because all_of over nothing is true, so callers test for emptiness first.
bool only_digits_and(std::string_view text, std::string_view extra) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return is_ascii_digit(c) || extra.find(c) != std::string_view::npos;
  });
}

// The whole text as a decimal number; none when any of it is left over or out of range.
std::optional<double> parse_decimal(std::string_view text) {
  double value = 0;
  // The fixed format refuses exponent forms such as "1e3".
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // A partial parse such as "1.5x" stops at 'x' and is refused by the end check.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_lookalike_one(char32_t c) {
  return c == U'I' || c == U'l' || c == U'|';
}
bool is_lookalike_zero(char32_t c) {
  return c == U'O' || c == U'o' || c == 0xD4 || c == 0xD6 || c == 0xF4 || c == 0xF6;
}

float key_centre_y(const TextItem* item) {
  return centre_y(*item);
}
float key_x(const TextItem* item) {
  return item->x;
}

}  // namespace

// Lower-cases first, then copies each alphabetic code point as its whole byte span, so multi-byte
// letters survive intact.
std::string letters_only_lower(std::string_view text) {
  const std::string lower = to_lower(text);
  std::string out;
  out.reserve(lower.size());
  for (const Utf8Char& c : Utf8Chars(lower)) {
    if (is_alphabetic(c.value)) out.append(lower, c.offset, c.size);
  }
  return out;
}

// Each keyword keeps its code-point count, not its byte count, so the 4- and 5-letter limits mean
// letters for non-ASCII keywords too.
HeaderKeywords::HeaderKeywords(const std::vector<std::string>& keywords) {
  keywords_.reserve(keywords.size());
  for (const auto& keyword : keywords) {
    std::string letters = letters_only_lower(keyword);
    const std::size_t chars = count_code_points(letters);
    keywords_.push_back(Keyword{std::move(letters), chars});
  }
}

bool HeaderKeywords::matches_letters(std::string_view t) const {
  if (t.empty()) return false;
  std::optional<std::size_t> t_chars;  // counted only when a long keyword needs it
  for (const auto& k : keywords_) {
    // Example: the keyword "description" matches "descriptionart" by prefix and "descr" (5
    // letters) because the keyword starts with it, but not "desc" (4 letters). A keyword such as
    // "qty" matches only "qty".
    if (k.chars >= 4) {
      if (t.starts_with(k.letters)) return true;
      if (std::string_view(k.letters).starts_with(t)) {
        if (!t_chars) t_chars = count_code_points(t);
        if (*t_chars >= 5) return true;
      }
    } else if (t == k.letters) {
      return true;
    }
  }
  return false;
}

// Reduces the whole keyword list on every call; HeaderKeywords does this once when many texts are
// tested.
bool matches_header_keyword(std::string_view text, const std::vector<std::string>& keywords) {
  if (keywords.empty()) return false;
  return HeaderKeywords(keywords).matches_letters(letters_only_lower(text));
}

// Takes the items by value, so the sort leaves the caller's list untouched.
std::vector<ItemRefs> group_layout_rows(ItemRefs items) {
  layout_detail::stable_sort_by_key(items, key_centre_y);
  std::vector<ItemRefs> rows;
  for (const TextItem* item : items) {
    if (!rows.empty()) {
      // Compares against the row's first item rather than its last, so a chain of slightly lower
      // items cannot drift one row downwards.
      const TextItem& first = *rows.back().front();
      // Example: heights 20 and 10 give a tolerance of 12, so centres 100 and 111 share a row but
      // 100 and 112 do not. A NaN centre fails the test and starts a row of its own.
      const float tolerance = 0.6f * std::max(first.height, item->height);
      if (std::fabs(centre_y(first) - centre_y(*item)) < tolerance) {
        rows.back().push_back(item);
        continue;
      }
    }
    rows.push_back(ItemRefs{item});
  }
  for (auto& row : rows) layout_detail::stable_sort_by_key(row, key_x);
  return rows;
}

bool row_has_word(const ItemRefs& row) {
  return std::any_of(row.begin(), row.end(), [](const TextItem* item) {
    int letters = 0;
    for (const Utf8Char& c : Utf8Chars(item->text)) {
      // Both letters must be in one item: single letters in separate items do not count.
      if (is_alphabetic(c.value) && ++letters >= 2) return true;
    }
    return false;
  });
}

std::string repair_digit_lookalikes(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  // The first pass only decides whether the text reads as a number. Any character that is not a
  // digit, separator, '$' or look-alike returns the trimmed text unchanged.
  bool digit = false, separator = false;
  std::size_t chars = 0;
  for (const Utf8Char& c : Utf8Chars(t)) {
    ++chars;
    if (is_ascii_digit(c.value)) {
      digit = true;
    } else if (c.value == U',' || c.value == U'.') {
      separator = true;
    } else if (c.value != U'$' && !is_lookalike_one(c.value) && !is_lookalike_zero(c.value)) {
      return std::string(t);
    }
  }
  // Example: "l" alone becomes "1" and "O.5" becomes "0.5", but "Il" (2 characters, no digit, no
  // separator) and "l." stay as words.
  const bool number_like =
      digit || (separator && (chars == 1 || chars >= 3)) || (!separator && chars == 1);
  if (!number_like) return std::string(t);
  std::string out;
  out.reserve(t.size());
  for (const Utf8Char& c : Utf8Chars(t)) {
    if (is_lookalike_one(c.value)) {
      out += '1';
    } else if (is_lookalike_zero(c.value)) {
      out += '0';
    } else {
      // Digits, separators and '$' are copied as their original bytes.
      out.append(t, c.offset, c.size);
    }
  }
  return out;
}

std::optional<std::int64_t> parse_layout_money(std::string_view text) {
  const std::string repaired = repair_digit_lookalikes(text);
  std::string_view t = trim_white_space(repaired);
  while (t.starts_with('$')) t.remove_prefix(1);
  t = trim_white_space(t);
  // The first character must be a digit, so ".50" alone is refused. It can still be joined to a
  // preceding word in find_money_tokens.
  if (t.empty() || !is_ascii_digit(t.front()) || !only_digits_and(t, ",.")) return std::nullopt;
  // The last separator is the decimal mark; any earlier ',' or '.' is a thousands mark, and the
  // digit loop below skips it.
  const std::size_t point = t.find_last_of(",.");
  if (point == std::string_view::npos) return std::nullopt;
  const std::string_view fraction = t.substr(point + 1);
  // A '.' takes 1 to 3 fraction digits and a ',' exactly 2. So "12,50" is 1250 cents, while
  // "1,234" is refused.
  if (t[point] == '.' ? (fraction.empty() || fraction.size() > 3) : fraction.size() != 2) {
    return std::nullopt;
  }
  if (!only_digits_and(fraction, "")) return std::nullopt;
  std::int64_t units = 0;
  std::size_t digits = 0;
  for (char c : t.substr(0, point)) {
    if (!is_ascii_digit(c)) continue;
    // At most 11 integer digits keeps units * 100 well inside int64.
    if (++digits > 11) return std::nullopt;
    units = units * 10 + (c - '0');
  }
  if (digits == 0) return std::nullopt;
  std::int64_t f = 0;
  for (char c : fraction) f = f * 10 + (c - '0');
  // A third digit is rounded half up: "1.250" gives (250 + 5) / 10 = 25, so 125 cents; "0.125"
  // gives 13 cents.
  const std::int64_t cents = fraction.size() == 1   ? f * 10
                             : fraction.size() == 2 ? f
                                                    : (f + 5) / 10;
  return units * 100 + cents;
}

std::optional<double> parse_layout_quantity(std::string_view text) {
  std::string t = repair_digit_lookalikes(text);
  // A comma is read as a decimal point, so "1,5" is 1.5 and "1,234" is 1.234.
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty() || !only_digits_and(t, ".")) return std::nullopt;
  const auto value = parse_decimal(t);
  // The negated test also refuses NaN.
  if (!value || !(*value < 100000)) return std::nullopt;
  return value;
}

std::optional<double> parse_counter_number(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (t.starts_with('$')) t.remove_prefix(1);
  std::string digits;
  digits.reserve(t.size());
  for (char c : t) {
    // Here commas are thousands marks: "1,204" is 1204. No look-alike repair is done.
    if (c != ',') digits += c;
  }
  if (digits.empty() || !only_digits_and(digits, ".")) return std::nullopt;
  return parse_decimal(digits);
}

std::vector<MoneyToken> find_money_tokens(const ItemRefs& items) {
  std::vector<MoneyToken> tokens;
  for (const ItemRefs& row : group_layout_rows(items)) {
    std::size_t j = 0;
    while (j < row.size()) {
      const TextItem& cur = *row[j];
      const auto alone = parse_layout_money(cur.text);
      if (j + 1 < row.size()) {
        const TextItem& next = *row[j + 1];
        const float gap = next.x - right_edge(cur);
        // Overlapping words, which have a negative gap, also qualify for joining.
        if (gap <= 0.9f * std::max(cur.height, next.height)) {
          std::string joined(trim_white_space(cur.text));
          joined += trim_white_space(next.text);
          const auto value = parse_layout_money(joined);
          // The pair is joined only when the joined text is money and at least one word alone is
          // not. Example: "$12" and ".50" give one token of 1250, while "3.00" and "4.00" stay as
          // two tokens.
          if (value && (!alone || !parse_layout_money(next.text))) {
            // The pair's centre x lies midway between cur's left edge and next's right edge.
            tokens.push_back(MoneyToken{(cur.x + next.x + next.width) / 2,
                                        (centre_y(cur) + centre_y(next)) / 2,
                                        std::max(cur.height, next.height), *value});
            j += 2;
            continue;
          }
        }
      }
      // When no pair is taken, next gets its own turn on the following pass.
      if (alone) tokens.push_back(MoneyToken{centre_x(cur), centre_y(cur), cur.height, *alone});
      ++j;
    }
  }
  return tokens;
}

std::optional<std::size_t> next_item_index_on_line(const ItemRefs& candidates,
                                                   const TextItem& reference) {
  // The minus 1 lets a word that touches the reference, or overlaps it by under a pixel, count as
  // right of it.
  const float min_x = right_edge(reference) - 1;
  const float cy = centre_y(reference);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const TextItem& c = *candidates[k];
    if (c.x > min_x && std::fabs(centre_y(c) - cy) < 0.7f * std::max(c.height, reference.height)) {
      return k;
    }
  }
  return std::nullopt;
}

bool may_be_money_part(std::string_view text) {
  for (const Utf8Char& c : Utf8Chars(text)) {
    const bool part = is_ascii_digit(c.value) || c.value == U',' || c.value == U'.' ||
                      c.value == U'$' || is_lookalike_one(c.value) || is_lookalike_zero(c.value) ||
                      is_white_space(c.value);
    if (!part) return false;
  }
  return true;
}

// Each node holds bounds of its candidates: a node none of whose candidates can be right of the
// reference and on its line is passed over whole. The bounds only ever skip candidates that the
// exact test (the same float expressions as next_item_index_on_line) would refuse.
NextOnLine::NextOnLine(const ItemRefs& candidates) : candidates_(candidates) {
  // 4n nodes are enough for this halving layout, where the children of node k are 2k+1 and 2k+2.
  const std::size_t n = candidates.size();
  if (n == 0) return;
  tree_.resize(4 * n);
  const auto build = [&](auto& self, std::size_t node, std::size_t lo, std::size_t hi) -> void {
    if (hi - lo == 1) {
      const TextItem& c = *candidates[lo];
      if (std::isnan(c.x) || std::isnan(centre_y(c)) || std::isnan(c.height)) {
        // The exact test refuses such a candidate for every reference.
        constexpr float inf = std::numeric_limits<float>::infinity();
        // These bounds fail the x test on their own and leave a parent's bounds unchanged under
        // fmax/fmin.
        tree_[node] = {-inf, inf, -inf, -inf};
      } else {
        tree_[node] = {c.x, centre_y(c), centre_y(c), c.height};
      }
      return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    self(self, 2 * node + 1, lo, mid);
    self(self, 2 * node + 2, mid, hi);
    const Bounds& a = tree_[2 * node + 1];
    const Bounds& b = tree_[2 * node + 2];
    // A parent's bounds cover both children, so a bound test that fails on a parent fails for
    // every leaf below it.
    tree_[node] = {std::fmax(a.max_x, b.max_x), std::fmin(a.min_cy, b.min_cy),
                   std::fmax(a.max_cy, b.max_cy), std::fmax(a.max_h, b.max_h)};
  };
  build(build, 0, 0, n);
}

std::optional<std::size_t> NextOnLine::find(const TextItem& reference) const {
  if (candidates_.empty()) return std::nullopt;
  return search(0, 0, candidates_.size(), reference, right_edge(reference) - 1,
                centre_y(reference));
}

std::optional<std::size_t> NextOnLine::search(std::size_t node, std::size_t lo, std::size_t hi,
                                              const TextItem& reference, float min_x,
                                              float cy) const {
  const Bounds& b = tree_[node];
  // The negated form also prunes everything when min_x is NaN. The exact test c.x > NaN refuses
  // every candidate too.
  if (!(b.max_x > min_x)) return std::nullopt;
  // The node's largest height gives a reach at least as large as any leaf's, so pruning here never
  // drops a leaf the exact test would accept.
  const float reach = 0.7f * std::max(b.max_h, reference.height);
  if (b.min_cy - cy >= reach || cy - b.max_cy >= reach) return std::nullopt;
  if (hi - lo == 1) {
    const TextItem& c = *candidates_[lo];
    if (c.x > min_x && std::fabs(centre_y(c) - cy) < 0.7f * std::max(c.height, reference.height)) {
      return lo;
    }
    return std::nullopt;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  // Searching the left child first returns the lowest matching index, the same answer as the
  // linear scan.
  if (auto left = search(2 * node + 1, lo, mid, reference, min_x, cy)) return left;
  return search(2 * node + 2, mid, hi, reference, min_x, cy);
}

const TextItem* next_item_on_line(const ItemRefs& candidates, const TextItem& reference) {
  const auto k = next_item_index_on_line(candidates, reference);
  return k ? candidates[*k] : nullptr;
}

std::vector<float> column_gaps(const std::vector<MoneyToken>& tokens) {
  std::vector<float> gaps;
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    gaps.push_back(tokens[k].centre_y - tokens[k - 1].centre_y);
  }
  return gaps;
}

}  // namespace mercavo
