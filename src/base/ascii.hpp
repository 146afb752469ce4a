#pragma once
// Comparisons that ignore the case of ASCII letters only, whatever the locale: protocol tokens,
// header names and configuration words (Unicode text goes through base/text.hpp instead).

#include <algorithm>
#include <string_view>

namespace mercavo {

constexpr bool has_ascii_digit(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equal_ascii_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace mercavo
