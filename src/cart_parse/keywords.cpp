#include "cart_parse/keywords.hpp"

#include "base/text.hpp"

namespace mercavo {

namespace {

// A lone "$" or "MXN" is a currency mark for the word after it.
bool is_currency_mark(std::string_view piece) {
  return piece == "$" || piece == "MXN";
}

}  // namespace

std::vector<std::string> split_line_words(std::string_view line) {
  std::vector<std::string> words;
  bool marked = false;
  const auto take_piece = [&](std::string_view piece) {
    if (piece.empty()) return;
    if (is_currency_mark(piece)) {
      marked = true;  // several marks in a row make one
      return;
    }
    std::string word;
    if (marked) word.push_back('$');
    word.append(piece);
    words.push_back(std::move(word));
    marked = false;
  };
  std::size_t start = 0;
  for (const Utf8Char& c : Utf8Chars(line)) {
    if (c.value == U'|' || is_white_space(c.value)) {
      take_piece(line.substr(start, c.offset - start));
      start = c.offset + c.size;
    }
  }
  take_piece(line.substr(start));
  return words;  // a mark with no following piece is dropped
}

std::string normalize_for_keyword_match(std::string_view text) {
  const std::string lower = to_lower(text);
  std::string out = " ";
  out.reserve(lower.size() + 2);
  for (const Utf8Char& c : Utf8Chars(lower)) {
    if (c.value == U'+' || is_alphanumeric(c.value))
      out.append(lower, c.offset, c.size);
    else if (out.back() != ' ')
      out.push_back(' ');
  }
  if (out.back() != ' ') out.push_back(' ');
  return out;
}

bool match_keyword_list(std::string_view text, const std::vector<std::string>& keywords) {
  if (keywords.empty()) return false;
  const std::string haystack = normalize_for_keyword_match(text);
  for (const std::string& keyword : keywords) {
    const std::string needle = normalize_for_keyword_match(keyword);
    // A keyword without a single word (empty, or only punctuation) would otherwise be the bare
    // " " and match every line; it names no word, so it matches none.
    if (needle == " ") continue;
    if (haystack.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::pair<std::size_t, std::size_t>> find_keyword_positions(
    std::string_view text, std::string_view keyword) {
  std::u32string needle;
  for (const Utf8Char& c : Utf8Chars(keyword)) append_lower(needle, c.value);
  if (needle.empty()) return std::pair<std::size_t, std::size_t>{0, 0};

  // The text's characters lower-cased one by one; starts[i] is where character i's lower case
  // begins in `lowered`, and a match must begin and end on such a boundary.
  std::u32string lowered;
  struct CharSpan {
    std::size_t byte_offset;
    std::size_t lowered_start;
  };
  std::vector<CharSpan> chars;
  for (const Utf8Char& c : Utf8Chars(text)) {
    chars.push_back({c.offset, lowered.size()});
    append_lower(lowered, c.value);
  }
  chars.push_back({text.size(), lowered.size()});

  // Lower-case forms never shrink to nothing, so boundaries strictly increase with i.
  std::size_t end_index = 0;
  for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
    const std::size_t from = chars[i].lowered_start;
    if (lowered.size() - from < needle.size()) break;
    if (lowered.compare(from, needle.size(), needle) != 0) continue;
    const std::size_t to = from + needle.size();
    if (end_index < i) end_index = i;
    while (end_index < chars.size() && chars[end_index].lowered_start < to) ++end_index;
    if (end_index < chars.size() && chars[end_index].lowered_start == to)
      return std::pair{chars[i].byte_offset, chars[end_index].byte_offset};
  }
  return std::nullopt;
}

std::string collapse_space_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (const Utf8Char& c : Utf8Chars(text)) {
    if (is_white_space(c.value)) {
      if (!in_run) out.push_back(' ');
      in_run = true;
      continue;
    }
    out.append(text.substr(c.offset, c.size));
    in_run = false;
  }
  return out;
}

std::optional<std::size_t> find_total_keyword(std::string_view text) {
  if (auto found = find_keyword_positions(text, "total")) return found->first;
  return std::nullopt;
}

}  // namespace mercavo
