// Row grouping of a realistic screen read and money token reading.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "capture/rows.hpp"
#include "cart_parse/keywords.hpp"
#include "cart_parse/money_tokens.hpp"

namespace {

// A sale screen of 40 lines with about 7 words each (280 words plus a few repeats), with OCR-like
// jitter in y and height, handed over in shuffled order as a reader might deliver it.
std::vector<mercavo::TextItem> screen_items() {
  // There are 24 words, and the index (row * 7 + w) % 24 shifts each row by seven, so neighbouring
  // rows hold different words.
  static const char* kWords[] = {"2",     "Coca",  "Cola",   "600ml",  "$15.00", "$30.00",
                                 "Pan",   "Bimbo", "Blanco", "Grande", "1",      "$42.50",
                                 "Leche", "Lala",  "Entera", "1L",     "3",      "$27.00",
                                 "Jabón", "Zote",  "Rosa",   "400g",   "12,50",  "Artículos"};
  // A fixed seed makes the items, and so the timings, the same on every run.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
  std::vector<mercavo::TextItem> items;
  for (int row = 0; row < 40; ++row) {
    float x = 12.0f;
    for (int w = 0; w < 7; ++w) {
      const std::string text = kWords[(row * 7 + w) % 24];
      const float h = 14.0f + jitter(rng);
      // Rows sit 22 apart from y 30, each word moved by its own jitter, so row 3 lies at 96 ± 1.5;
      // width is 8 per character, so "$15.00" spans 48 and the next word starts 14 further on.
      items.push_back({text, x, 30.0f + row * 22.0f + jitter(rng), 8.0f * text.size(), h});
      x += 8.0f * text.size() + 14.0f;
    }
  }
  // Twenty repeats at indices 0, 13, …, 247, all below the 280 words, added before the shuffle so
  // that they scatter.
  for (int i = 0; i < 20; ++i) items.push_back(items[static_cast<std::size_t>(i * 13)]);
  std::shuffle(items.begin(), items.end(), rng);
  return items;
}

void BM_GroupTextRows(benchmark::State& state) {
  const std::vector<mercavo::TextItem> items = screen_items();
  std::size_t row_count = 0;
  for (auto _ : state) {
    auto rows = mercavo::group_text_rows(items);
    // The row count is kept from the last iteration for the counter; every iteration groups the
    // same items.
    row_count = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(row_count);
  // Each iteration handles all 300 items.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}
BENCHMARK(BM_GroupTextRows);

const std::vector<std::string>& money_tokens() {
  // Twenty-four tokens mixing ordinary amounts, thousands and decimal separators, currency words,
  // letters among digits, plain words and a 13-digit number; the same list serves both token
  // benchmarks.
  static const std::vector<std::string> tokens = {
      "$1,234.56", "1,234", "12,50", "12.345", "(15.00)", "-$5",   "$ 25.00 MXN",   "1O0",
      "O5",        ".50",   "12.",   "25.00;", "Coca",    "2x",    "7501055300075", "$42.50",
      "100000.00", "12.5",  "Jabón", "$30.00", "3",       "27.00", "MXN 99.90",     "1.2.3"};
  return tokens;
}

void BM_ParseMoneyCents(benchmark::State& state) {
  const auto& tokens = money_tokens();
  for (auto _ : state) {
    for (const std::string& t : tokens) benchmark::DoNotOptimize(mercavo::parse_money_cents(t));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tokens.size()));
}
BENCHMARK(BM_ParseMoneyCents);

void BM_ClassifyNumberToken(benchmark::State& state) {
  const auto& tokens = money_tokens();
  for (auto _ : state) {
    for (const std::string& t : tokens) {
      auto c = mercavo::classify_number_token(t);
      benchmark::DoNotOptimize(c);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tokens.size()));
}
BENCHMARK(BM_ClassifyNumberToken);

void BM_MatchKeywordList(benchmark::State& state) {
  const std::vector<std::string> lines = {"2  Coca Cola 600ml  $15.00  $30.00", "ARTÍCULOS: 12",
                                          "TOTAL: $1,234.56", "Jabón Zote Rosa 400g  12,50"};
  // Stop words in both accented and plain spellings, matched against four lines of the kinds a
  // sale screen shows.
  const std::vector<std::string> stop = {
      "notas", "promociones", "monedero", "descuento", "descuentos", "retenciones", "subtotal",
      "iva",   "impuestos",   "total",    "cambio",    "efectivo",   "articulos",   "artículos"};
  for (auto _ : state) {
    for (const std::string& l : lines)
      benchmark::DoNotOptimize(mercavo::match_keyword_list(l, stop));
  }
  // Items processed counts lines, four per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_MatchKeywordList);

}  // namespace
