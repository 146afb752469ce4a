#include "capture/number_words.hpp"

#include <cctype>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace mercavo {
namespace {

// How far, in line heights, a dollar sign may stand before its number.
constexpr float kDollarGap = 1.2f;

// Marks the engine gives for a heavy decimal point.
bool is_point_lookalike(std::string_view text) {
  return text == "-" || text == "·" || text == "•" || text == "'" || text == "`" || text == "_" ||
         text == "‘" || text == "’";
}

}  // namespace

bool is_number_piece(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return kNumberCharacters.find(c) != std::string_view::npos || c == '-';
  });
}

bool is_plain_number(std::string_view text) {
  return has_digit(text) && text.find_first_not_of("0123456789.,") == std::string_view::npos;
}

bool has_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_money_text(std::string_view text) {
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  if (text.size() < 4 || text.front() < '0' || text.front() > '9') return false;
  const std::size_t point = text.size() - 3;
  if (text[point] != '.' && text[point] != ',') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; }) &&
         text.find_first_not_of("0123456789", point + 1) == std::string_view::npos;
}

void restore_dollar_sign(std::vector<platform::OcrLine>& lines) {
  if (lines.empty() || lines.front().words.empty()) return;
  auto& words = lines.front().words;
  std::string& text = words.front().text;
  if (text.empty() || (text[0] != '5' && text[0] != 'S' && text[0] != 's')) return;
  const std::string_view rest = text.size() > 1    ? std::string_view(text).substr(1)
                                : words.size() > 1 ? std::string_view(words[1].text)
                                                   : std::string_view();
  if (!is_number_piece(rest) || !has_digit(rest)) return;
  text[0] = '$';
}

void join_split_numbers(platform::OcrLine& line) {
  auto& words = line.words;
  for (std::size_t i = 0; i + 1 < words.size();) {
    platform::OcrWord& a = words[i];
    const platform::OcrWord& b = words[i + 1];
    const float gap = b.x - (a.x + a.width);
    const float height = std::max(a.height, b.height);
    // The width of one character: in a monospaced font a point or comma takes a whole one.
    const float advance = std::max(a.width / static_cast<float>(a.text.size()),
                                   b.width / static_cast<float>(b.text.size()));
    // A "5" or "S" standing a space before a price is its dollar sign: the table's reader would
    // take the two for one number ("5" "193,00" as 5193,00), which no screen means.
    const bool priced = b.text.find_first_of(".,") != std::string::npos && has_digit(b.text) &&
                        is_number_piece(b.text) && b.text.find('$') == std::string::npos;
    // A dollar sign and its number are at most a wide (monospaced) space apart.
    const bool dollar_near = gap >= 0 && gap <= kDollarGap * height;
    if ((a.text == "5" || a.text == "S" || a.text == "s") && priced && dollar_near) a.text = "$";
    // "33042" "-" "06": a bold decimal point read as a mark of its own.
    if (i + 2 < words.size() && is_number_piece(a.text) && has_digit(a.text) &&
        a.text.back() >= '0' && a.text.back() <= '9' && is_point_lookalike(b.text) &&
        words[i + 2].text.size() == 2 &&
        words[i + 2].text.find_first_not_of("0123456789") == std::string::npos &&
        words[i + 2].x - (a.x + a.width) < 2 * words[i + 2].width) {
      const platform::OcrWord& cents = words[i + 2];
      a.text += a.text.find('.') != std::string::npos ? "," : ".";
      a.text += cents.text;
      const float right = std::max(a.x + a.width, cents.x + cents.width);
      const float bottom = std::max({a.y + a.height, b.y + b.height, cents.y + cents.height});
      a.y = std::min({a.y, b.y, cents.y});
      a.width = right - a.x;
      a.height = bottom - a.y;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  words.begin() + static_cast<std::ptrdiff_t>(i) + 3);
      continue;
    }
    const bool pieces = is_number_piece(a.text) && is_number_piece(b.text) && has_digit(b.text);
    const bool broken = a.text == "$" || a.text.back() == '.' || a.text.back() == ',' ||
                        b.text.front() == '.' || b.text.front() == ',';
    // "608" and "92" one character apart: the engine took the decimal point for a space.
    const bool cents_apart =
        pieces && has_digit(a.text) && a.text.back() >= '0' && a.text.back() <= '9' &&
        b.text.size() == 2 && b.text.find_first_not_of("0123456789") == std::string::npos &&
        a.text.size() + b.text.size() >= 4 && gap > 0.3f * advance && gap < 1.6f * advance;
    const bool close = gap < std::max(0.6f * height, 1.2f * advance);
    // "$ 495.78": a dollar sign a space before its number.
    const bool dollar_apart = a.text == "$" && dollar_near;
    if (pieces && ((broken && (close || dollar_apart)) || cents_apart)) {
      const float right = std::max(a.x + a.width, b.x + b.width);
      const float bottom = std::max(a.y + a.height, b.y + b.height);
      // Thousands shown with points take a decimal comma, and the other way round.
      if (!broken) a.text += a.text.find('.') != std::string::npos ? "," : ".";
      a.text += b.text;
      a.y = std::min(a.y, b.y);
      a.width = right - a.x;
      a.height = bottom - a.y;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
}

namespace {

// Misreadings of "ml" and "g" the engine makes in small faces after a number.
constexpr std::pair<std::string_view, std::string_view> kMisreadUnits[] = {
    {"mi", "ml"}, {"q", "g"}, {"Q", "g"}, {"gy", "g"}, {"yg", "g"}};

void mend_unit(std::string& text) {
  for (const auto& [misread, unit] : kMisreadUnits)
    if (text == misread) text = unit;
}

}  // namespace

void drop_quotes_inside_money(platform::OcrLine& line) {
  static constexpr std::string_view kQuotes[] = {"'", "\u2019", "`", "\u00b4"};
  for (auto& word : line.words) {
    if (is_money_text(word.text)) continue;
    std::string kept = word.text;
    bool dropped = false;
    for (std::string_view quote : kQuotes)
      for (std::size_t at = kept.find(quote); at != std::string::npos; at = kept.find(quote, at)) {
        const bool between_digits =
            at > 0 && at + quote.size() < kept.size() &&
            std::isdigit(static_cast<unsigned char>(kept[at - 1])) &&
            std::isdigit(static_cast<unsigned char>(kept[at + quote.size()]));
        if (!between_digits) {
          at += quote.size();
          continue;
        }
        kept.erase(at, quote.size());
        dropped = true;
      }
    if (dropped && is_money_text(kept)) word.text = std::move(kept);
  }
}

void mend_units_after_numbers(platform::OcrLine& line) {
  for (std::size_t i = 1; i < line.words.size(); ++i)
    if (is_plain_number(line.words[i - 1].text)) mend_unit(line.words[i].text);
}

void mend_units_after_wrapped_numbers(std::vector<platform::OcrLine>& lines) {
  for (std::size_t l = 1; l < lines.size(); ++l) {
    if (lines[l - 1].words.empty() || lines[l].words.empty()) continue;
    const platform::OcrWord& number = lines[l - 1].words.back();
    platform::OcrWord& unit = lines[l].words.front();
    const float below = unit.y - number.y;
    if (is_plain_number(number.text) && unit.x <= number.x && below > 0.5f * number.height &&
        below < 2.5f * number.height)
      mend_unit(unit.text);
  }
}

}  // namespace mercavo
