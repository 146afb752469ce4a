// The frame-level steps of a screen read on the rendered 1366 x 768 sample sale: evening the
// text out on the calling thread alone and on the process's recogniser pool, evening out the
// frames of a watched screen that gains a row or shows the same sale again (the evener keeps the
// last frame), and cutting the evened-out picture into cells.

#include <benchmark/benchmark.h>

#include "capture/recognizer_pool.hpp"
#include "capture/text_cells.hpp"
#include "support_files/pos_screen.hpp"

namespace {

using namespace mercavo;

std::vector<std::uint8_t> lightness(const BgraImage& picture) {
  std::vector<std::uint8_t> out(std::size_t{picture.width} * picture.height);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = picture.pixels.data() + i * 4;
    out[i] = static_cast<std::uint8_t>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
  }
  return out;
}

const std::vector<std::uint8_t>& sample_grey() {
  static const std::vector<std::uint8_t> grey =
      lightness(test::render_pos_screen(test::sample_pos_screen()));
  return grey;
}

// The sample with one more row and a grown total.
const std::vector<std::uint8_t>& added_row_grey() {
  static const std::vector<std::uint8_t> grey = [] {
    test::PosScreen screen = test::sample_pos_screen();
    screen.lines.push_back({"1", "Producto de prueba 1", "$10.37", "$10.37"});
    screen.total = "$423.27";
    return lightness(test::render_pos_screen(screen));
  }();
  return grey;
}

constexpr std::uint32_t kWidth = 1366, kHeight = 768;

void BM_EvenOutTextOneThread(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(even_out_text(sample_grey(), kWidth, kHeight));
}
BENCHMARK(BM_EvenOutTextOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvenOutTextOnPool(benchmark::State& state) {
  RecognizerPool& pool = process_recognizer_pool();
  const RunJobs run = [&](std::size_t count, const PictureJob& job) { pool.run(count, job); };
  for (auto _ : state) benchmark::DoNotOptimize(even_out_text(sample_grey(), kWidth, kHeight, run));
}
BENCHMARK(BM_EvenOutTextOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each frame the sample and the sample with a row more in turn, evened out after the other.
void BM_EvenOutAddedRow(benchmark::State& state) {
  RecognizerPool& pool = process_recognizer_pool();
  const RunJobs run = [&](std::size_t count, const PictureJob& job) { pool.run(count, job); };
  TextEvener evener;
  bool added = false;
  for (auto _ : state) {
    added = !added;
    benchmark::DoNotOptimize(
        evener.even_out(added ? added_row_grey() : sample_grey(), kWidth, kHeight, run));
  }
}
BENCHMARK(BM_EvenOutAddedRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindTextCells(benchmark::State& state) {
  const GreyPicture text = even_out_text(sample_grey(), kWidth, kHeight);
  for (auto _ : state) benchmark::DoNotOptimize(find_text_cells(text));
}
BENCHMARK(BM_FindTextCells)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
