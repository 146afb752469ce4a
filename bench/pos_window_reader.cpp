// One whole read of the simulated SICAR window on a private X server (find, overlays, bridge
// attempt, capture, recognition through the frame cache, rows, layout and cart): after the sale
// on the screen changed, and on an unchanged screen answered from the frame cache.

#include <benchmark/benchmark.h>

#include <memory>

#include "capture/pos_window_reader.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace {

using namespace mercavo;

// The X server, the POS window and the reader's services, shared by the benchmarks.
struct Screen {
  std::unique_ptr<test::XReaderRig> rig;
  std::unique_ptr<test::FakePosWindow> pos;
  std::string error;

  Screen() {
    auto started = test::start_pos_desktop(test::sample_sale());
    if (!started) {
      error = started.error();
      return;
    }
    rig = std::move(started->rig);
    pos = std::move(started->pos);
  }

  WindowRead read() {
    return read_pos_window(rig->services(), "sicar", std::nullopt, build_sicar_profile(), true,
                           std::nullopt, false);
  }
};

Screen& screen() {
  static Screen s;
  return s;
}

void BM_ReadChangedFrame(benchmark::State& state) {
  Screen& s = screen();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  static int cents = 2200;  // every run of the benchmark goes on with new prices
  for (auto _ : state) {
    state.PauseTiming();
    const bool shown = s.pos->show_sale(test::sample_sale_with_milk_price(++cents)).has_value();
    state.ResumeTiming();
    if (!shown) {
      state.SkipWithError("the POS window did not show the sale");
      break;
    }
    WindowRead read = s.read();
    if (!read.cart || read.unchanged) {
      state.SkipWithError("the changed sale was not read anew");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadChangedFrame)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_ReadUnchangedFrame(benchmark::State& state) {
  Screen& s = screen();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  if (!s.read().cart) {
    state.SkipWithError("first read found no cart");
    return;
  }
  for (auto _ : state) {
    WindowRead read = s.read();
    if (!read.cart || !read.unchanged) {
      state.SkipWithError("not answered from the frame cache");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadUnchangedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
