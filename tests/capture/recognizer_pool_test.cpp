// The recogniser pool handing out batches from inside a job: a cell whose readings go side by
// side, each of them a job of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "capture/recognizer_pool.hpp"

namespace mercavo {
namespace {

TEST(RecognizerPool, JobsMayRunBatchesOfTheirOwn) {
  for (const unsigned helpers : {0u, 1u, 3u}) {
    RecognizerPool pool(helpers);
    constexpr std::size_t kOuter = 12, kInner = 5;
    std::vector<std::atomic<int>> counts(kOuter * kInner);
    pool.run(kOuter, [&](std::size_t i) {
      pool.run(kInner, [&](std::size_t k) { counts[i * kInner + k]++; });
    });
    for (const auto& n : counts) EXPECT_EQ(n.load(), 1) << helpers << " helpers";
  }
}

}  // namespace
}  // namespace mercavo
