// Outside text (OCR words, accessibility text, print data) through the text and token readers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "capture/rows.hpp"
#include "cart_parse/keywords.hpp"
#include "cart_parse/money_tokens.hpp"
#include "fuzz_input.hpp"

namespace {

using mercavo::fuzzing::check;

// Reads a float in native byte order; with fewer than four bytes left it returns 0 and leaves `p`
// where it is.
float read_float(const std::uint8_t*& p, const std::uint8_t* end) {
  float v = 0;
  if (end - p >= 4) {
    std::memcpy(&v, p, 4);
    p += 4;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Text helpers: views stay inside the input, trimming is idempotent.
  const std::string_view trimmed = mercavo::trim_white_space(input);
  check(trimmed.data() >= input.data() && trimmed.data() + trimmed.size() <= input.data() + size);
  check(mercavo::trim_white_space(trimmed) == trimmed);
  // Every code point takes at least one byte, so the count can never exceed the byte count.
  check(mercavo::count_code_points(input) <= size);
  const std::string lower = mercavo::to_lower(input);
  // Lowercasing must not produce bytes that the UTF-8 repair would change.
  check(mercavo::to_valid_utf8(lower) == lower);

  // Tokens.
  if (auto cents = mercavo::parse_money_cents(input))
    check(*cents <= 10'000'000'000'000 && *cents >= -10'000'000'000'000);
  auto token = mercavo::classify_number_token(input);
  if (auto* n = std::get_if<mercavo::NumberToken>(&token))
    check(!n->quantity || (*n->quantity >= 0 && *n->quantity <= 99999));
  const std::vector<std::string> words = mercavo::split_line_words(input);
  for (const std::string& w : words) check(!w.empty());
  (void)mercavo::find_money_token_from_end(words);
  const std::string norm = mercavo::normalize_for_keyword_match(input);
  // Even empty input must normalize to text padded by one space at each end, with no doubled
  // spaces inside.
  check(norm.size() >= 1 && norm.front() == ' ' && norm.back() == ' ');
  check(norm.find("  ") == std::string::npos);
  check(mercavo::keep_ascii_digits(input).size() <= size);

  // Keyword search: the input split at its first NUL into text and keyword.
  const std::size_t cut = input.find('\0');
  const std::string_view text = input.substr(0, cut);
  const std::string_view keyword =
      cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
  if (auto found = mercavo::find_keyword_positions(text, keyword))
    check(found->first <= found->second && found->second <= text.size());
  (void)mercavo::match_keyword_list(text, {std::string(keyword)});
  (void)mercavo::find_total_keyword(text);

  // Rows: boxes from the raw bytes (NaN and infinities included), texts from the rest.
  std::vector<mercavo::TextItem> items;
  const auto* p = data;
  const auto* end = data + size;
  // 17 bytes are four 4-byte floats plus the length byte, so each `read_float` here gets its four
  // bytes and `*p++` stays inside the input. For example, with 20 bytes left and a length byte of
  // 0x0B, `wanted` is 11 % 8 = 3 and `len` is min(3, 3) = 3.
  while (end - p >= 17) {
    mercavo::TextItem item;
    item.x = read_float(p, end);
    item.y = read_float(p, end);
    item.width = read_float(p, end);
    item.height = read_float(p, end);
    const std::size_t wanted = *p++ % 8;
    const std::size_t len = std::min(wanted, static_cast<std::size_t>(end - p));
    item.text.assign(reinterpret_cast<const char*>(p), len);
    p += len;
    items.push_back(std::move(item));
  }
  const std::vector<std::string> rows = mercavo::group_text_rows(items);
  // Grouping only joins items, so it yields no more rows than items and no empty row.
  check(rows.size() <= items.size());
  for (const std::string& r : rows) check(!r.empty());
  return 0;
}
