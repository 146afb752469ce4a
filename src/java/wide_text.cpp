/*
 * Turns fixed-length UTF-16 fields into trimmed UTF-8, tests UTF-8 for well-formedness and splits
 * text into words on Unicode white space; the functions share no state.
 */
#include "java/wide_text.hpp"

#include <unicode/utf16.h>

#include "base/text.hpp"

namespace mercavo {

std::string wide_buffer_to_string(const char16_t* buffer, std::size_t length) {
  // The scan stops at the first NUL or at length, so a field filled to the end without a
  // terminator is read whole.
  std::size_t end = 0;
  while (end < length && buffer[end] != u'\0') ++end;
  std::string out;
  out.reserve(end);
  const auto limit = static_cast<std::int32_t>(end);
  for (std::int32_t i = 0; i < limit;) {
    UChar32 c = 0;
    U16_NEXT(buffer, i, limit, c);
    append_utf8(out, static_cast<char32_t>(c));  // an unpaired surrogate becomes U+FFFD
  }
  return std::string(trim_white_space(out));
}

bool is_valid_utf8(std::string_view text) {
  // Repairing leaves well-formed text unchanged, so any difference means some sequence was
  // replaced by U+FFFD.
  return to_valid_utf8(text) == text;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (Utf8Char c : Utf8Chars(text)) {
    const bool space = is_white_space(c.value);
    if (space && in_word) words.push_back(text.substr(start, c.offset - start));
    if (!space && !in_word) start = c.offset;
    in_word = !space;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

}  // namespace mercavo
