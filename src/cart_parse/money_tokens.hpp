#pragma once
// Money and number tokens as they come from OCR or accessibility text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mercavo {

// A token read as an amount in cents: "$1,234.56" -> 123456, "12,50" -> 1250; none when it
// is no amount. Never overflows: integer parts are limited to 11 digits.
std::optional<std::int64_t> parse_money_cents(std::string_view token);

struct WordToken {
  std::string text;
};
struct NumberToken {
  std::optional<std::int64_t> money;
  std::optional<double> quantity;
  std::string text;
  bool money_like = false;  // holds "$", or its last "." is followed by exactly two characters
};
struct CodeToken {};  // more than five ASCII digits and nothing else
using TokenClass = std::variant<WordToken, NumberToken, CodeToken>;

// The token without outer white space is t. A Code is more than five ASCII digits and nothing
// else. Otherwise money is parse_money_cents(t); the quantity is t without leading and trailing
// "x"/"X", commas read as points, when that text holds no "$" and is, as a whole, one decimal
// number (optional sign, digits with at most one point, optional exponent such as "2e3"; no
// white space, "inf" or "nan") whose value lies in [0, 99999]; a value too small for a double
// reads as 0. With money or a quantity the token is a Number, else a Word holding t.
TokenClass classify_number_token(std::string_view token);

// The money value of the last word that is money and holds "$", ".", or only digits.
std::optional<std::int64_t> find_money_token_from_end(const std::vector<std::string>& words);

// The ASCII digits of the text, in order.
std::string keep_ascii_digits(std::string_view text);

}  // namespace mercavo
