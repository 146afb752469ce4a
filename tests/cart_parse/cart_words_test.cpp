/*
 * Checks the prepared keyword sets from cart_words against the plain match_keyword_list. It covers
 * the list sizes, agreement on a fixed set of texts for the never-product list and both payment
 * lists, and keywords that name no word. Agreement is checked twice per text: once on the raw text
 * and once on text already passed through normalize_for_keyword_match.
 */
#include "cart_parse/cart_words.hpp"

#include <gtest/gtest.h>

#include "cart_parse/keywords.hpp"

namespace mercavo {
namespace {

// Copies the views into owned strings so that match_keyword_list can take the same keywords as a
// vector.
std::vector<std::string> as_strings(std::span<const std::string_view> list) {
  return {list.begin(), list.end()};
}

TEST(CartWords, ListSizes) {
  EXPECT_EQ(never_product_keyword_list().size(), 58u);
  // true and false select different payment lists, of 6 and 7 keywords.
  EXPECT_EQ(payment_keyword_list(true).size(), 6u);
  EXPECT_EQ(payment_keyword_list(false).size(), 7u);
}

// The prepared lists match exactly as the plain keyword matching does.
TEST(CartWords, PreparedListsMatchAsKeywordMatching) {
  const std::string texts[] = {
      "Subtotal $200.00",
      "SUB-TOTAL 5",
      "sub  total",
      "subtotales",
      "TOTAL:",
      "Totales",
      "Su pago: $500",
      "su  pago",
      "SU PAGO",
      "supago",
      "Pago con tarjeta",
      "pago",
      "Paga con $500",
      "Efectivo recibido",
      "efectivo  recibido 50",
      "recibido",
      "Cobrar venta",
      "cobrar",
      "Ctrl+F buscar",
      "Ctrl+ F",
      "alt+",
      "F10 Cobrar",
      "F100",
      "Artículos: 3",
      "articulos",
      "ARTÍCULOS",
      "Descripción",
      "Crédito",
      "Coca Cola 600ml",
      "",
      "   ",
      "$15.00",
      "importe recibido",
      "Importe",
      "cambio:",
      "Cambió",
      "f 5",
      "ventas del día",
      "ventana",
      "IVA 16%",
  };
  const std::pair<const NormalizedKeywords*, std::vector<std::string>> lists[] = {
      {&never_product_words(), as_strings(never_product_keyword_list())},
      {&payment_words(true), as_strings(payment_keyword_list(true))},
      {&payment_words(false), as_strings(payment_keyword_list(false))},
  };
  for (const auto& [prepared, plain] : lists) {
    for (const auto& text : texts) {
      // The prepared set must give the same answer as the plain matcher for every text, including
      // empty and all-space ones.
      EXPECT_EQ(prepared->matches(text), match_keyword_list(text, plain)) << text;
      EXPECT_EQ(prepared->matches_normalized(normalize_for_keyword_match(text)),
                match_keyword_list(text, plain))
          << text;
    }
  }
}

TEST(CartWords, KeywordsWithoutWordsMatchNothing) {
  constexpr std::string_view keywords[] = {"...", "", " "};
  // Keywords that normalise to no word are left out of the set, so its size is 0 and it matches no
  // text, not even an empty one.
  const NormalizedKeywords none(keywords);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_FALSE(none.matches("anything at all"));
  EXPECT_FALSE(none.matches(""));
}

}  // namespace
}  // namespace mercavo
