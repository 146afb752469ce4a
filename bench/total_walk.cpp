// The total beside its label on one line of thousands of words, as a Java Access Bridge can hand
// over: every label walks the line to its right.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "layout/layout_input.hpp"

namespace {

using mercavo::TextItem;

enum class Line { LabelsAndNumbers, LabelsThenAmount, Words, LabelsAndHalves };

std::vector<TextItem> one_line(int words, Line kind) {
  static const char* kWords[] = {"Total", "Pan", "Bimbo", "2", "$15.00", "Leche", "x", "Cambio"};
  std::mt19937 rng(99);
  std::vector<TextItem> items;
  for (int i = 0; i < words; ++i) {
    std::string text;
    switch (kind) {
      case Line::LabelsAndNumbers:
        text = i % 2 == 0 ? "Total" : "12";
        break;
      case Line::LabelsThenAmount:
        text = i + 1 == words ? "$99.50" : "Total";
        break;
      case Line::Words:
        text = kWords[rng() % std::size(kWords)];
        break;
      case Line::LabelsAndHalves:
        text = i % 2 == 0 ? "Total" : "1.";
        break;
    }
    items.push_back({text, 10.0f * i, 500, 9, 12});
  }
  return items;
}

void BM_TotalOnOneLine(benchmark::State& state) {
  const auto items = one_line(static_cast<int>(state.range(0)), static_cast<Line>(state.range(1)));
  const auto input = mercavo::layout_detail::prepare_layout_input(items);
  mercavo::GridProfile profile;
  profile.total_kw = {"total", "apagar", "pagar"};
  mercavo::LayoutGrid grid;
  grid.bottom_y = 480;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mercavo::layout_detail::find_total_below(input, grid, profile));
  }
  state.SetComplexityN(state.range(0));
}
// Second argument: 0 every other word a label and none an amount, 1 labels then one amount,
// 2 ordinary words, 3 every other word a label and the others halves of amounts that never join
// ("1."): the one shape where every label still reads its words' amounts.
BENCHMARK(BM_TotalOnOneLine)
    ->ArgsProduct({{250, 1000, 4000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
