#include "cart_parse/money_tokens.hpp"

#include <charconv>
#include <cstddef>

#include "base/text.hpp"

namespace mercavo {

namespace {

// Integer parts are limited to this many digits, so cents always fit in i64.
constexpr std::size_t kMaxIntegerDigits = 11;
constexpr double kMaxQuantity = 99999.0;

bool all_ascii_digits(std::string_view s) {
  for (char c : s)
    if (!is_ascii_digit(c)) return false;
  return true;
}

bool contains(std::string_view s, char c) {
  return s.find(c) != std::string_view::npos;
}

// OCR reads zeros as O, o, Ô, Ö, ô or ö.
bool looks_like_zero(char32_t c) {
  return c == U'O' || c == U'o' || c == U'\u00d4' || c == U'\u00d6' || c == U'\u00f4' ||
         c == U'\u00f6';
}

std::string replace_zero_look_alikes(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (const Utf8Char& c : Utf8Chars(token)) {
    if (looks_like_zero(c.value))
      out.push_back('0');
    else
      out.append(token.substr(c.offset, c.size));  // ill-formed bytes stay as they were
  }
  return out;
}

void strip_leading_chars(std::string_view& s, std::string_view chars) {
  const std::size_t n = s.find_first_not_of(chars);
  s.remove_prefix(n == std::string_view::npos ? s.size() : n);
}

void strip_trailing_chars(std::string_view& s, std::string_view chars) {
  const std::size_t n = s.find_last_not_of(chars);
  s.remove_suffix(n == std::string_view::npos ? s.size() : s.size() - n - 1);
}

void strip_leading_word(std::string_view& s, std::string_view word) {
  while (s.starts_with(word)) s.remove_prefix(word.size());
}

void strip_trailing_word(std::string_view& s, std::string_view word) {
  while (s.ends_with(word)) s.remove_suffix(word.size());
}

std::int64_t digits_value(std::string_view digits) {
  std::int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Sign of the decimal exponent of a number that std::from_chars found out of range: true when
// it is too large for a double, false when it is too small (it then reads as zero).
bool overflows(std::string_view mantissa, std::string_view exponent) {
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  long long magnitude = 0;
  const std::size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    magnitude = static_cast<long long>(whole.size() - first);
  } else {
    const std::size_t nonzero = fraction.find_first_not_of('0');
    magnitude = -static_cast<long long>(nonzero == std::string_view::npos ? 0 : nonzero);
  }
  long long exp = 0;
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.remove_prefix(1);
  }
  for (char c : exponent) {
    if (exp < 1'000'000'000) exp = exp * 10 + (c - '0');
  }
  return magnitude + (negative ? -exp : exp) > 0;
}

// Reads the whole text as a decimal floating-point number: an optional sign, digits with at most
// one decimal point (at least one digit), and an optional exponent ("e" or "E", an optional sign
// and digits). Nothing else may be in the text: no white space, no hexadecimal form, no "inf" or
// "nan" (neither could be a quantity anyway). A value too large for a double gives none; one too
// small reads as zero.
std::optional<double> read_decimal_number(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t mantissa_start = i;
  std::size_t digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  const std::string_view mantissa = s.substr(mantissa_start, i - mantissa_start);
  std::string_view exponent;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const std::size_t exp_start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_digits = i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    if (i == exp_digits) return std::nullopt;
    exponent = s.substr(exp_start, i - exp_start);
  }
  if (i != s.size()) return std::nullopt;

  // std::from_chars takes no leading "+"; the sign is applied afterwards.
  const std::string_view unsigned_text = s.substr(mantissa_start);
  double value = 0;
  const auto [end, ec] =
      std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (overflows(mantissa, exponent)) return std::nullopt;
    value = 0;
  } else if (ec != std::errc{} || end != unsigned_text.data() + unsigned_text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// True when the text's last "." is followed by exactly two characters.
bool has_two_decimals(std::string_view t) {
  const std::size_t dot = t.rfind('.');
  return dot != std::string_view::npos && count_code_points(t.substr(dot + 1)) == 2;
}

}  // namespace

std::optional<std::int64_t> parse_money_cents(std::string_view token) {
  // 1. Zero look-alikes, only in a token that starts like an amount.
  std::string repaired;
  const std::string_view lead = trim_white_space_start(token);
  if (!lead.empty() && (lead.front() == '$' || is_ascii_digit(lead.front()))) {
    repaired = replace_zero_look_alikes(token);
    token = repaired;
  }

  // 2. Outer white space and trailing separators.
  std::string_view s = trim_white_space(token);
  strip_trailing_chars(s, ",:;");

  // 3. Sign.
  const bool negative = s.starts_with('-') || (s.starts_with('(') && s.ends_with(')'));

  // 4. Sign marks, currency code and symbol.
  strip_leading_chars(s, "-(");
  strip_trailing_chars(s, ")");
  s = trim_white_space(s);
  strip_leading_word(s, "MXN");
  strip_leading_chars(s, "$");
  s = trim_white_space(s);
  strip_trailing_word(s, "MXN");
  s = trim_white_space(s);

  // 5. Only digits, commas and points, starting with a digit.
  if (s.empty() || !is_ascii_digit(s.front())) return std::nullopt;
  for (char c : s)
    if (!is_ascii_digit(c) && c != ',' && c != '.') return std::nullopt;

  // 6. Integer part and fraction.
  std::string_view integer_with_commas;
  std::string_view fraction;
  const std::size_t last_point = s.rfind('.');
  const std::size_t first_comma = s.find(',');
  if (last_point != std::string_view::npos) {
    integer_with_commas = s.substr(0, last_point);
    fraction = s.substr(last_point + 1);
  } else if (first_comma != std::string_view::npos && s.find(',', first_comma + 1) == s.npos &&
             s.size() - first_comma - 1 == 2) {
    integer_with_commas = s.substr(0, first_comma);  // a decimal comma
    fraction = s.substr(first_comma + 1);
  } else {
    integer_with_commas = s;  // commas are thousands separators
  }
  std::string integer;
  for (char c : integer_with_commas)
    if (c != ',') integer.push_back(c);

  // 7. Shapes that are no amount.
  if (contains(integer, '.') || contains(fraction, ',') || contains(fraction, '.') ||
      fraction.size() > 3 || integer.size() > kMaxIntegerDigits)
    return std::nullopt;

  // 8. Cents; three decimals round half up to the cent.
  std::int64_t cents = digits_value(integer) * 100;
  switch (fraction.size()) {
    case 1:
      cents += digits_value(fraction) * 10;
      break;
    case 2:
      cents += digits_value(fraction);
      break;
    case 3:
      cents += (digits_value(fraction) + 5) / 10;
      break;
    default:
      break;
  }
  return negative ? -cents : cents;
}

TokenClass classify_number_token(std::string_view token) {
  const std::string_view t = trim_white_space(token);
  if (t.size() > 5 && all_ascii_digits(t)) return CodeToken{};

  const std::optional<std::int64_t> money = parse_money_cents(t);

  std::optional<double> quantity;
  std::string_view q = t;
  strip_leading_chars(q, "xX");
  strip_trailing_chars(q, "xX");
  std::string qty_text(q);
  for (char& c : qty_text)
    if (c == ',') c = '.';
  if (!contains(qty_text, '$')) {
    const std::optional<double> v = read_decimal_number(qty_text);
    if (v && *v >= 0.0 && *v <= kMaxQuantity) quantity = v;
  }

  if (!money && !quantity) return WordToken{std::string(t)};
  return NumberToken{money, quantity, std::string(t), contains(t, '$') || has_two_decimals(t)};
}

std::optional<std::int64_t> find_money_token_from_end(const std::vector<std::string>& words) {
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    const std::string& w = *it;
    const std::optional<std::int64_t> cents = parse_money_cents(w);
    if (!cents) continue;
    if (contains(w, '$') || contains(w, '.') || (!w.empty() && all_ascii_digits(w))) return cents;
  }
  return std::nullopt;
}

std::string keep_ascii_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_ascii_digit(c)) out.push_back(c);
  return out;
}

}  // namespace mercavo
