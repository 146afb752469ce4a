// Recognition of a 1366 x 768 POS sale screen: the whole frame, only its table area, and an
// unchanged frame answered from the cache (which must cost well under 1 % of a recognition).

#include <benchmark/benchmark.h>

#include "capture/frame_cache.hpp"
#include "capture/ocr_reader.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/pos_screen.hpp"

namespace {

using namespace mercavo;

// The frame is rendered once and kept for every benchmark, so rendering is never timed.
const BgraImage& screen() {
  static const BgraImage frame = test::render_pos_screen(test::sample_pos_screen());
  return frame;
}

void BM_FullFrameOcr(benchmark::State& state) {
  const GridProfile profile = build_sicar_profile();
  FrameCache cache;
  for (auto _ : state) {
    // Clearing the table region before each read makes every iteration recognize the whole frame.
    cache.set_table_region(std::nullopt);
    auto read =
        ocr_frame_cached(cache, platform::system_text_recognizer(), screen(), profile, false);
    // A read without a layout marks the run as skipped, so its timing does not count as a good
    // read.
    if (!read || !read->layout) state.SkipWithError("no sale table read");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_FullFrameOcr)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_TableRegionOcr(benchmark::State& state) {
  const GridProfile profile = build_sicar_profile();
  FrameCache cache;
  // This untimed first read finds the table region; the region stays in the cache for the loop's
  // reads.
  if (!ocr_frame_cached(cache, platform::system_text_recognizer(), screen(), profile, false) ||
      !cache.table_region()) {
    state.SkipWithError("no table region found");
    return;
  }
  for (auto _ : state) {
    auto read = ocr_frame_cached(cache, platform::system_text_recognizer(), screen(), profile,
                                 false);  // not answered from the last read: the area is read
    if (!read || !read->layout) state.SkipWithError("no sale table read");
    benchmark::DoNotOptimize(read);
  }
  // The height of the area read: a region whose top is at 300 gives 768 - 300 = 468.
  state.counters["area_height"] = 768 - cache.table_region()->top;
}
BENCHMARK(BM_TableRegionOcr)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_CacheHit(benchmark::State& state) {
  const GridProfile profile = build_sicar_profile();
  FrameCache cache;
  // Here the last argument is true, unlike the other benchmarks; the loop below expects each read
  // to come back as unchanged.
  if (!ocr_frame_cached(cache, platform::system_text_recognizer(), screen(), profile, true)) {
    state.SkipWithError("first read failed");
    return;
  }
  for (auto _ : state) {
    auto read =
        ocr_frame_cached(cache, platform::system_text_recognizer(), screen(), profile, true);
    if (!read || !read->unchanged) state.SkipWithError("not answered from the cache");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

// Hashing the whole frame on its own, to compare with the cost of a cache hit.
void BM_FrameHash(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(frame_hash(screen()));
}
BENCHMARK(BM_FrameHash)->Unit(benchmark::kMicrosecond);

}  // namespace
