// What every read of the live loop costs on a sale screen: the rows parsed into a cart and the
// screen's layout detected from its words. The pair must stay well under a millisecond.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "capture/rows.hpp"
#include "cart_parse/cart_parser.hpp"
#include "layout/screen_layout.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/screen_fixtures.hpp"

namespace {

using namespace mercavo;

// Holds a screen's words together with their rows, which are grouped once when the screen is
// built, so the parse benchmarks time only the parsing of already grouped rows.
struct Screen {
  fixtures::ScreenShot shot;
  std::vector<std::string> rows;
};

// A screen of about 300 words: a 20-item sale and a panel of messages and shortcuts below it.
Screen three_hundred_words() {
  // Wrapping at 100 characters and code lines on match forty_items, so the two screens differ by
  // item count and the panel below.
  auto sale = fixtures::sample_sale(20);
  sale.code_lines = true;
  sale.wrap_chars = 100;
  Screen screen{fixtures::layout_sale_screen(sale), {}};
  // The panel starts at the bottom edge of the sale screen, so its words sit below every sale
  // word.
  float y = screen.shot.height;
  static const char* kPanel[] = {"Mensaje", "del",       "sistema:", "recuerde", "ofrecer",
                                 "la",      "promoción", "de",       "la",       "semana",
                                 "a",       "sus",       "clientes"};
  // The word count is checked only after each whole line of 13 words, so the screen can end with
  // up to 12 words past 300.
  for (int line = 0; screen.shot.items.size() < 300; ++line) {
    float x = 16;
    for (const char* word : kPanel) {
      // Each character is taken as 7.5 units wide: "sistema:" has 8 characters, so it is 60 wide
      // and the next word starts 64 further on.
      const float w = 7.5f * static_cast<float>(std::string_view(word).size());
      screen.shot.items.push_back(TextItem{word, x, y, w, 10});
      x += w + 4;
    }
    y += 20;
  }
  // Rows are grouped after the panel is added, so they include the panel's lines as well as the
  // sale's.
  screen.rows = group_text_rows(screen.shot.items);
  return screen;
}

// The same sale settings as three_hundred_words with 40 items and no panel, so its rows are only
// the sale's.
Screen forty_items() {
  auto sale = fixtures::sample_sale(40);
  sale.code_lines = true;
  sale.wrap_chars = 100;
  Screen screen{fixtures::layout_sale_screen(sale), {}};
  screen.rows = group_text_rows(screen.shot.items);
  return screen;
}

// The word and row counts appear beside each timing, so runs on different screens can be compared.
void report(benchmark::State& state, const Screen& screen) {
  state.counters["words"] = static_cast<double>(screen.shot.items.size());
  state.counters["rows"] = static_cast<double>(screen.rows.size());
}

void parse_rows(benchmark::State& state, const Screen& screen) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_cart_rows(screen.rows, false));
  report(state, screen);
}

void detect(benchmark::State& state, const Screen& screen) {
  // The profile and image size are built before the loop, so only detection is timed.
  const GridProfile profile = build_sicar_profile();
  const ImageSize size{screen.shot.width, screen.shot.height};
  for (auto _ : state)
    benchmark::DoNotOptimize(detect_screen_layout(screen.shot.items, profile, size));
  report(state, screen);
}

// What the window reader does per read: rows grouped, parsed, and the layout detected.
void whole_read(benchmark::State& state, const Screen& screen) {
  const GridProfile profile = build_sicar_profile();
  const ImageSize size{screen.shot.width, screen.shot.height};
  for (auto _ : state) {
    // Unlike parse_rows, grouping runs inside the loop here, because each read groups its words
    // anew.
    const auto rows = group_text_rows(screen.shot.items);
    benchmark::DoNotOptimize(parse_cart_rows(rows, false));
    benchmark::DoNotOptimize(detect_screen_layout(screen.shot.items, profile, size));
  }
  report(state, screen);
}

// The screen is built before parse_rows starts its loop, so building it is never timed.
void BM_ParseCartRows_300Words(benchmark::State& s) {
  parse_rows(s, three_hundred_words());
}
void BM_ParseCartRows_40Items(benchmark::State& s) {
  parse_rows(s, forty_items());
}
void BM_DetectScreenLayout_300Words(benchmark::State& s) {
  detect(s, three_hundred_words());
}
void BM_DetectScreenLayout_40Items(benchmark::State& s) {
  detect(s, forty_items());
}
void BM_GroupParseDetect_300Words(benchmark::State& s) {
  whole_read(s, three_hundred_words());
}
void BM_GroupParseDetect_40Items(benchmark::State& s) {
  whole_read(s, forty_items());
}

// Microseconds suit figures that are expected to stay well under a millisecond.
BENCHMARK(BM_ParseCartRows_300Words)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCartRows_40Items)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectScreenLayout_300Words)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectScreenLayout_40Items)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupParseDetect_300Words)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupParseDetect_40Items)->Unit(benchmark::kMicrosecond);

}  // namespace
