#include "cart_parse/product_line.hpp"

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "cart_parse/keywords.hpp"
#include "cart_parse/money_tokens.hpp"

namespace mercavo {
namespace {

// A word or a number of the line; codes are left out.
struct Token {
  bool is_word = false;
  std::string text;
  std::optional<std::int64_t> money;
  std::optional<double> quantity;
  bool money_like = false;
};

std::vector<Token> line_tokens(const std::vector<std::string>& words) {
  std::vector<Token> tokens;
  tokens.reserve(words.size());
  for (const auto& word : words) {
    TokenClass cls = classify_number_token(word);
    if (auto* w = std::get_if<WordToken>(&cls)) {
      tokens.push_back(Token{true, std::move(w->text), std::nullopt, std::nullopt, false});
    } else if (auto* n = std::get_if<NumberToken>(&cls)) {
      tokens.push_back(Token{false, std::move(n->text), n->money, n->quantity, n->money_like});
    }
  }
  return tokens;
}

std::size_t count_letters(std::string_view text) {
  std::size_t letters = 0;
  for (const Utf8Char& c : Utf8Chars(text)) {
    if (is_alphabetic(c.value)) ++letters;
  }
  return letters;
}

// Drops a leading run of "x", "X" and "*" (as in "x Coca" or "* Coca"), then outer white space.
std::string clean_name(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size() && (name[start] == 'x' || name[start] == 'X' || name[start] == '*')) {
    ++start;
  }
  return std::string(trim_white_space(name.substr(start)));
}

// A unit price from an amount and a quantity; none for a quantity that is not above 0, where
// the division would give no price at all.
std::optional<std::int64_t> unit_price(std::int64_t amount, double qty) {
  if (!(qty > 0)) return std::nullopt;
  return round_to_i64_saturating(static_cast<double>(amount) / qty);
}

// Price p times quantity k gives the amount within 1 peso or within 2%.
bool pair_fits(std::int64_t p, double k, std::int64_t amount) {
  const std::int64_t estimate = round_to_i64_saturating(static_cast<double>(p) * k);
  const std::int64_t diff = saturating_abs(saturating_sub(estimate, amount));
  return diff <= 100 || saturating_mul(50, diff) <= saturating_abs(amount);
}

}  // namespace

std::optional<CartItem> parse_product_line(std::string_view line) {
  return parse_product_words(split_line_words(line));
}

std::optional<CartItem> parse_product_words(const std::vector<std::string>& words) {
  const std::vector<Token> tokens = line_tokens(words);
  std::size_t first = tokens.size(), last = 0, word_count = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (!tokens[k].is_word) continue;
    if (first == tokens.size()) first = k;
    last = k;
    ++word_count;
  }
  if (word_count == 0) return std::nullopt;

  std::string name;
  if (word_count == 1) {
    name = tokens[first].text;
  } else {
    for (std::size_t k = first; k <= last; ++k) {
      if (k > first) name += ' ';
      name += tokens[k].text;
    }
  }
  if (count_letters(name) < 2) return std::nullopt;

  // Leading quantity: the first leading number with a quantity that does not look like a price.
  std::optional<std::size_t> lead;
  for (std::size_t k = 0; k < first; ++k) {
    if (tokens[k].quantity && !tokens[k].money_like) {
      lead = k;
      break;
    }
  }
  std::vector<const Token*> trailing;
  for (std::size_t k = last + 1; k < tokens.size(); ++k) trailing.push_back(&tokens[k]);

  std::string cleaned = clean_name(name);
  double q = lead ? *tokens[*lead].quantity : 1.0;
  std::string extras;
  if (lead) {
    for (std::size_t k = *lead + 1; k < first; ++k) {
      if (!extras.empty()) extras += ' ';
      extras += tokens[k].text;
    }
  }
  if (!extras.empty()) {
    // Numbers between the quantity and the name belong to the name (a size, say).
    name = extras + ' ' + cleaned;
  } else if (lead && trailing.size() >= 2 && trailing[0]->money > 0 && trailing[1]->money > 0) {
    // A "quantity" that does not fit the prices was part of the name, as in 7 UP.
    const std::int64_t t1 = *trailing[0]->money;
    const std::int64_t t2 = *trailing[1]->money;
    const std::int64_t estimate = round_to_i64_saturating(q * static_cast<double>(t1));
    const std::int64_t diff = saturating_abs(saturating_sub(estimate, t2));
    const std::int64_t tolerance = t2 / 2 >= 201 ? t2 / 2 : 200;
    if (diff > tolerance &&
        (t2 > saturating_mul(2, estimate) || estimate > saturating_mul(2, t2))) {
      name = tokens[*lead].text + ' ' + cleaned;
      q = round_to_thousandths(static_cast<double>(t2) / static_cast<double>(t1));
    } else {
      name = std::move(cleaned);
    }
  } else {
    name = std::move(cleaned);
  }

  CartItem item;
  item.name = std::move(name);
  const Token* t1 = trailing.size() > 0 ? trailing[0] : nullptr;
  const Token* t2 = trailing.size() > 1 ? trailing[1] : nullptr;
  switch (trailing.size()) {
    case 0:
      return std::nullopt;
    case 1: {
      if (!t1->money) return std::nullopt;
      if (!lead && !t1->money_like) return std::nullopt;
      item.amount_cents = *t1->money;
      item.qty = q;
      item.price_cents = unit_price(item.amount_cents, q);
      break;
    }
    case 2: {
      if (!t2->money) return std::nullopt;
      item.amount_cents = *t2->money;
      if (lead) {
        item.price_cents = t1->money;
        item.qty = q;
      } else if (!t1->money_like && t1->quantity && *t1->quantity <= 999) {
        item.qty = *t1->quantity;
        item.price_cents = unit_price(item.amount_cents, item.qty);
      } else {
        if (!t1->money) return std::nullopt;
        const std::int64_t p = *t1->money;
        item.price_cents = p;
        item.qty = 1;
        if (p > 0) {
          const double r = static_cast<double>(item.amount_cents) / static_cast<double>(p);
          if (r >= 1.0 && std::fabs(r - std::round(r)) <= 0.01) item.qty = std::round(r);
        }
      }
      break;
    }
    default: {
      const Token* t3 = trailing[2];  // numbers after the third are ignored
      if (!t3->money) return std::nullopt;
      item.amount_cents = *t3->money;
      if (t1->quantity && t2->money && !t1->money_like &&
          pair_fits(*t2->money, *t1->quantity, item.amount_cents)) {
        item.price_cents = t2->money;
        item.qty = *t1->quantity;
      } else if (t1->money && t2->quantity && !t2->money_like &&
                 pair_fits(*t1->money, *t2->quantity, item.amount_cents)) {
        item.price_cents = t1->money;
        item.qty = *t2->quantity;
      } else {
        item.price_cents = t1->money;
        item.qty = q;  // 1 without a leading quantity
      }
      break;
    }
  }
  return item;
}

}  // namespace mercavo
