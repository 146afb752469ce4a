#include "java/wide_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace mercavo {
namespace {

// The scalar value starting at byte `i` of well-formed UTF-8; moves `i` past it.
UChar32 next_scalar(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(bytes, at, length, c);
  i = static_cast<std::size_t>(at);
  return c;
}

}  // namespace

std::string wide_buffer_to_string(const char16_t* buffer, std::size_t length) {
  std::size_t end = 0;
  while (end < length && buffer[end] != u'\0') ++end;
  std::string out;
  out.reserve(end);
  const auto limit = static_cast<std::int32_t>(end);
  for (std::int32_t i = 0; i < limit;) {
    UChar32 c = 0;
    U16_NEXT(buffer, i, limit, c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;  // an unpaired half
    char bytes[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return std::string(trim_white_space(out));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (next_scalar(text, i) < 0) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!u_isUWhiteSpace(next_scalar(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto at = static_cast<std::int32_t>(end);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(begin),
            at, c);
    if (!u_isUWhiteSpace(c)) break;
    end = static_cast<std::size_t>(at);
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const bool space = u_isUWhiteSpace(next_scalar(text, i));
    if (space && in_word) words.push_back(text.substr(start, at - start));
    if (!space && !in_word) start = at;
    in_word = !space;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next_scalar(text, i);
  return n;
}

}  // namespace mercavo
