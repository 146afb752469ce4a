#include "cart_parse/cart_parser.hpp"

#include <optional>
#include <string_view>

#include "base/text.hpp"
#include "cart_parse/cart_lines.hpp"
#include "cart_parse/cart_words.hpp"
#include "cart_parse/keywords.hpp"
#include "cart_parse/money_tokens.hpp"
#include "cart_parse/product_line.hpp"

namespace mercavo {
namespace {

// `lower`: the lower-cased row with its runs of spaces made one ("Sub  Total" is a subtotal).
bool is_total_line(std::string_view lower) {
  if (lower.find("total") == std::string::npos) return false;
  for (std::string_view excluded :
       {"subtotal", "sub total", "sub-total", "totales", "artículos", "articulos"}) {
    if (lower.find(excluded) != std::string::npos) return false;
  }
  return true;
}

// The money after "total" on the line, or the next line when it holds nothing but an amount.
std::optional<std::int64_t> total_value(const std::vector<std::string>& lines, std::size_t i) {
  const std::string_view line = lines[i];
  const std::size_t start = find_total_keyword(line).value_or(0);
  if (auto value = find_money_token_from_end(split_line_words(line.substr(start)))) return value;
  if (i + 1 < lines.size()) {
    const auto next = split_line_words(lines[i + 1]);
    if (next.size() == 1) return parse_money_cents(next[0]);
  }
  return std::nullopt;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The ticket or sale number after a folio word: ASCII letters, digits and "-", with a digit,
// at most 20 characters. Both line lists have their runs of spaces made one, so a two-word
// label is found in rows whose words are joined by two spaces ("No.  Venta  4418").
std::optional<std::string> find_folio(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& lower_lines) {
  static constexpr std::string_view kFolioWords[] = {"folio",   "ticket",    "venta no",
                                                     "venta #", "no. venta", "nota"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (std::string_view word : kFolioWords) {
      // The lower-cased line holds every match of the character-wise search: a line without
      // the word needs no search at all.
      if (lower_lines[i].find(word) == std::string::npos) continue;
      const auto found = find_keyword_positions(line, word);
      if (!found) continue;
      std::size_t k = found->second;
      while (k < line.size() && !is_ascii_alnum(line[k])) ++k;
      std::size_t end = k;
      bool has_digit = false;
      while (end < line.size() && (is_ascii_alnum(line[end]) || line[end] == '-')) {
        has_digit = has_digit || (line[end] >= '0' && line[end] <= '9');
        ++end;
      }
      if (has_digit && end - k <= 20) return line.substr(k, end - k);
    }
  }
  return std::nullopt;
}

}  // namespace

Cart parse_cart_rows(const std::vector<std::string>& rows, bool generic) {
  const std::vector<std::string> lines = cart_lines_from_rows(rows);
  // Labels and keywords are matched with each run of spaces taken as one.
  std::vector<std::string> single_spaced, lower_lines;
  single_spaced.reserve(lines.size());
  lower_lines.reserve(lines.size());
  for (const auto& line : lines) {
    single_spaced.push_back(collapse_space_runs(line));
    lower_lines.push_back(to_lower(single_spaced.back()));
  }
  Cart cart;

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_total_line(lower_lines[i])) continue;
    if (auto value = total_value(lines, i)) cart.total_cents = value;  // the last one wins
  }
  cart.folio = find_folio(single_spaced, lower_lines);

  const NormalizedKeywords& payment = payment_words(generic);
  const NormalizedKeywords& never_product = never_product_words();
  for (const auto& line : lines) {
    const std::string normalized = normalize_for_keyword_match(line);
    if (payment.matches_normalized(normalized)) cart.payment_screen = true;
    if (never_product.matches_normalized(normalized)) continue;
    const std::vector<std::string> words = split_line_words(line);
    if (auto item = parse_product_words(words)) {
      cart.items.push_back(std::move(*item));
      continue;
    }
    for (const auto& word : words) {
      if (word.find('$') != std::string::npos) {
        ++cart.unparsed_money_rows;
        break;
      }
    }
  }
  return cart;
}

}  // namespace mercavo
