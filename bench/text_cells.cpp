// The frame-level steps of a screen read on the rendered 1366 x 768 sample sale: evening the
// text out on the calling thread alone and on the process's recogniser pool, and cutting the
// evened-out picture into cells.

#include <benchmark/benchmark.h>

#include "capture/recognizer_pool.hpp"
#include "capture/text_cells.hpp"
#include "support_files/pos_screen.hpp"

namespace {

using namespace mercavo;

const std::vector<std::uint8_t>& sample_grey() {
  static const std::vector<std::uint8_t> grey = [] {
    const BgraImage picture = test::render_pos_screen(test::sample_pos_screen());
    std::vector<std::uint8_t> out(std::size_t{picture.width} * picture.height);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint8_t* p = picture.pixels.data() + i * 4;
      out[i] = static_cast<std::uint8_t>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
    }
    return out;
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

void BM_FindTextCells(benchmark::State& state) {
  const GreyPicture text = even_out_text(sample_grey(), kWidth, kHeight);
  for (auto _ : state) benchmark::DoNotOptimize(find_text_cells(text));
}
BENCHMARK(BM_FindTextCells)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
