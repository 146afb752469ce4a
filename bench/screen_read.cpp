// Whole reads of a 1366 x 768 sale screen (picture to cart) by the screen recogniser, compared in
// one run with the Tesseract program reading the same PNG on one thread
// (OMP_THREAD_LIMIT=1 tesseract IMG - -l spa):
// - BM_TesseractProgram: the program itself, for the comparison;
// - BM_OneShotProgram: this program reading the same PNG as a whole process
//   (mercavo-connector --ocr-image IMG: start-up, engine set-up, decoding and the read), whose
//   counter "of_tesseract" is its time over the Tesseract program's (at most 0.5 wanted);
// - BM_ChangedScreen: a screen never read before (the recogniser's cell memory empty), whose
//   counter "of_tesseract" is its time over the program's (at most 0.5 wanted);
// - BM_OneAddedRow: a screen that differs from the previous read by one new row, whose counter
//   "of_changed" is its time over a changed screen's (at most 0.2 wanted).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "capture/frame_cache.hpp"
#include "capture/png_reader.hpp"
#include "capture/screen_recognizer.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/pos_screen.hpp"
#include "support_files/xvfb.hpp"

namespace {

using namespace mercavo;
using namespace std::chrono_literals;

const std::filesystem::path kSample =
    std::filesystem::path(MERCAVO_TEST_DATA) / ".." / ".." / "samples" / "venta-sicar.png";

double tesseract_ms = 0;
double changed_ms = 0;

const BgraImage& sample() {
  static const BgraImage picture = [] {
    auto read = read_png_file(kSample.string());
    return read ? *read : BgraImage{};
  }();
  return picture;
}

void BM_TesseractProgram(benchmark::State& state) {
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto child = test::ChildProcess::start(
        {"/usr/bin/tesseract", kSample.string(), "-", "-l", "spa"}, std::nullopt);
    if (!child) {
      state.SkipWithError(child.error().c_str());
      return;
    }
    while ((*child)->read_line(30s)) {
    }
    (*child)->stop(30s);
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  tesseract_ms = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TesseractProgram)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_OneShotProgram(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto child = test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--ocr-image", kSample.string()},
                                           std::nullopt);
    if (!child) {
      state.SkipWithError(child.error().c_str());
      return;
    }
    bool read = false;
    while (auto line = (*child)->read_line(30s))
      if (line->find("\"total_cents\": 30570") != std::string::npos) read = true;
    (*child)->stop(30s);
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!read) state.SkipWithError("the program did not read the sale's total");
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (tesseract_ms > 0) state.counters["of_tesseract"] = mean / tesseract_ms;
}
BENCHMARK(BM_OneShotProgram)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_ChangedScreen(benchmark::State& state) {
  const GridProfile profile = build_sicar_profile();
  if (sample().width == 0) {
    state.SkipWithError("no sample picture");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FrameCache cache;
    ScreenRecognizer recognizer(platform::system_text_recognizer(), process_recognizer_pool());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto read = ocr_frame_cached(cache, recognizer, sample(), profile, false);
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!read || !read->layout || read->layout->cart.items.empty())
      state.SkipWithError("no sale read");
  }
  changed_ms = total / static_cast<double>(state.iterations());
  if (tesseract_ms > 0) state.counters["of_tesseract"] = changed_ms / tesseract_ms;
}
BENCHMARK(BM_ChangedScreen)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

std::string money(std::int64_t cents) {
  return "$" + std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) +
         std::to_string(cents % 10);
}

// The sample sale with one more row, different on each call, and its total grown by it (a
// total the lines miss would be read again other ways).
BgraImage with_added_row(int n) {
  test::PosScreen screen = test::sample_pos_screen();
  const std::int64_t cents = 1000 + 37 * n;
  screen.lines.push_back(
      {"1", "Producto de prueba " + std::to_string(n), money(cents), money(cents)});
  screen.total = money(41290 + cents);
  return test::render_pos_screen(screen);
}

void BM_OneAddedRow(benchmark::State& state) {
  const GridProfile profile = build_sicar_profile();
  FrameCache cache;
  ScreenRecognizer recognizer(platform::system_text_recognizer(), process_recognizer_pool());
  const BgraImage base = test::render_pos_screen(test::sample_pos_screen());
  if (!ocr_frame_cached(cache, recognizer, base, profile, true)) {
    state.SkipWithError("the screen was not read");
    return;
  }
  int n = 0;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const BgraImage next = with_added_row(++n);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto read = ocr_frame_cached(cache, recognizer, next, profile, true);
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!read || !read->layout) state.SkipWithError("no sale read");
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (changed_ms > 0) state.counters["of_changed"] = mean / changed_ms;
}
BENCHMARK(BM_OneAddedRow)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace
