#include "cart_parse/keywords.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mercavo {
namespace {

using Words = std::vector<std::string>;
using Span = std::pair<std::size_t, std::size_t>;

TEST(SplitLineWords, Table) {
  struct Case {
    std::string line;
    Words words;
  };
  const Case cases[] = {
      {"Coca | 2 | $ 15.00", {"Coca", "2", "$15.00"}},
      {"Coca|2|$|15.00", {"Coca", "2", "$15.00"}},
      {"TOTAL 45.50 $", {"TOTAL", "45.50"}},  // a mark at the end is dropped
      {"MXN 25.00", {"$25.00"}},
      {"$ MXN $ 5", {"$5"}},  // several marks make one
      {"$ $5", {"$$5"}},
      {"mxn 5", {"mxn", "5"}},  // the mark is case-sensitive
      {"MXN25 $x", {"MXN25", "$x"}},
      {"", {}},
      {" \t|| ", {}},
      {"a||b", {"a", "b"}},
      {"uno\u00a0dos\u3000tres\nfin", {"uno", "dos", "tres", "fin"}},
      {"Descripci\u00f3n  12,50", {"Descripci\u00f3n", "12,50"}},
      {"a\xC3 b\xFF", {"a\xC3", "b\xFF"}},  // ill-formed bytes stay inside their word
  };
  for (const Case& c : cases) EXPECT_EQ(split_line_words(c.line), c.words) << c.line;
}

TEST(NormalizeForKeywordMatch, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Total:", " total "},
      {"Ctrl+F", " ctrl+f "},
      {"", " "},
      {"  --  ", " "},
      {"No. Venta", " no venta "},
      {"ART\u00cdCULOS (3)", " art\u00edculos 3 "},
      {"DESCRIPCI\u00d3N", " descripci\u00f3n "},
      {"\u00bd kg", " \u00bd kg "},
      {"SUB-TOTAL", " sub total "},
      {"a\xC3z", " a z "},     // an ill-formed byte separates words
      {"\u0130VA", " i va "},  // the combining dot of İ's lower case is no letter
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_for_keyword_match(c.in), c.out) << c.in;
}

TEST(CollapseSpaceRuns, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"No.  Venta  4418", "No. Venta 4418"},
      {"  a \t\t b  ", " a b "},
      {"Caf\u00e9\u00a0\u3000 $5", "Caf\u00e9 $5"},  // no-break and ideographic spaces too
      {"a\xC3  z", "a\xC3 z"},                       // ill-formed bytes stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(collapse_space_runs(c.in), c.out) << c.in;
}

TEST(MatchKeywordList, MatchesWholeNormalisedWords) {
  struct Case {
    std::string text;
    Words keywords;
    bool match;
  };
  const Case cases[] = {
      {"TOTAL: $45.50", {"total"}, true},
      {"SUBTOTAL 40.00", {"total"}, false},
      {"SU PAGO:", {"su pago"}, true},
      {"SU  PAGO", {"su pago"}, true},
      {"SUPAGO", {"su pago"}, false},
      {"No venta: 123", {"no. venta"}, true},
      {"ART\u00cdCULOS 3", {"art\u00edculos"}, true},
      {"ART\u00cdCULOS 3", {"articulos"}, false},  // accents stay
      {"DESCRIPCI\u00d3N", {"descripci\u00f3n"}, true},
      {"Descripcion", {"descripci\u00f3n"}, false},
      {"Ctrl+F3 buscar", {"ctrl+"}, false},
      {"Ctrl+ F3", {"ctrl+"}, true},
      {"F10 Cobrar", {"f1"}, false},
      {"cambio", {"pago", "efectivo", "CAMBIO"}, true},
      {"anything", {}, false},
      {"", {}, false},
      // A keyword naming no word matches nothing, on any text.
      {"Coca Cola", {""}, false},
      {"", {""}, false},
      {"Coca Cola", {"--", " "}, false},
      {"Total", {"", "total"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(match_keyword_list(c.text, c.keywords), c.match) << c.text;
}

TEST(FindKeywordPositions, IsACaseInsensitiveSubstringSearchInBytes) {
  struct Case {
    std::string text, keyword;
    std::optional<Span> found;
  };
  const Case cases[] = {
      {"notas", "nota", Span{0, 4}},
      {"TOTAL", "total", Span{0, 5}},
      {"Su TOTAL: 5", "total", Span{3, 8}},
      {"subtotal", "total", Span{3, 8}},  // the end is the text's length
      {"total", "TOTAL", Span{0, 5}},
      {"Venta #12", "venta #", Span{0, 7}},
      {"NO. VENTA 77", "no. venta", Span{0, 9}},
      {"tot al", "total", std::nullopt},
      {"", "total", std::nullopt},
      {"tota", "total", std::nullopt},
      {"abc", "", Span{0, 0}},
      // Byte offsets count the text's own multi-byte characters.
      {"ART\u00cdCULOS total", "total", Span{11, 16}},
      {"Descripci\u00f3n", "DESCRIPCI\u00d3N", Span{0, 12}},
      // Capital sharp s lowers to ß (3 bytes in the text, 2 in the keyword).
      {"STRA\u1e9eE TOTAL", "stra\u00dfe", Span{0, 8}},
      {"STRA\u1e9eE TOTAL", "total", Span{9, 14}},
      {"stra\u00dfe", "STRA\u1e9eE", Span{0, 7}},
      {"stra\u00dfe", "strasse", std::nullopt},  // ß stays ß in lower case
      // İ lowers to two characters, i and a combining dot; both must match.
      {"\u0130VA TOTAL", "total", Span{5, 10}},
      {"\u0130VA", "i\u0307va", Span{0, 4}},
      {"\u0130VA", "iva", std::nullopt},
      {"\u0130", "i", std::nullopt},  // half of one character is no match
      {"i\u0307", "\u0130", Span{0, 3}},
      {"x\u0130y", "\u0130Y", Span{1, 4}},
      // Ill-formed bytes read as U+FFFD and keep their byte offsets.
      {"\xC3TOTAL", "total", Span{1, 6}},
      {"ab\xE2\x82"
       "cd",
       "cd", Span{4, 6}},
      {"ab\xFF", "\xFE", Span{2, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_keyword_positions(c.text, c.keyword), c.found) << c.text << " / " << c.keyword;
}

TEST(FindTotalKeyword, GivesTheStartOfTheFirstTotal) {
  EXPECT_EQ(find_total_keyword("TOTAL $45.50"), 0u);
  EXPECT_EQ(find_total_keyword("Sub-Total: $5 Total $6"), 4u);
  EXPECT_EQ(find_total_keyword("A PAGAR 5"), std::nullopt);
  EXPECT_EQ(find_total_keyword("\u00cdtems Total"), 7u);
}

}  // namespace
}  // namespace mercavo
