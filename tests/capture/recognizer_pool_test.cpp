// The recogniser pool: batches handed out from inside a job (a cell whose readings go side by
// side, each of them a job of its own), batches only the pool's threads work on (each keeps an
// engine), and the engines made ahead of the first batch.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "capture/recognizer_pool.hpp"
#include "capture/screen_recognizer.hpp"
#include "platform/fake/fake_text_recognizer.hpp"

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

TEST(RecognizerPool, HelperBatchesRunOnThePoolsThreadsAlone) {
  for (const unsigned helpers : {1u, 3u}) {
    RecognizerPool pool(helpers);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> done{0};
    pool.run_on_helpers(20, [&](std::size_t) {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      ++done;
    });
    EXPECT_EQ(done.load(), 20);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id())) << helpers << " helpers";
    EXPECT_LE(threads.size(), helpers);
    // A helper handing out a batch of its own works along: nothing waits on itself.
    std::atomic<int> inner{0};
    pool.run_on_helpers(
        helpers, [&](std::size_t) { pool.run_on_helpers(4, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), static_cast<int>(4 * helpers));
  }
  // Without helpers the caller does the work.
  RecognizerPool none(0);
  int ran = 0;
  none.run_on_helpers(3, [&](std::size_t) { ++ran; });
  EXPECT_EQ(ran, 3);
}

TEST(RecognizerPool, EveryHelperPreparesOnceAndTheCallerDoesNotWait) {
  RecognizerPool pool(3);
  std::mutex mutex;
  std::multiset<std::thread::id> prepared;
  std::atomic<bool> release{false};
  pool.prepare_helpers([&] {
    while (!release.load()) std::this_thread::yield();  // a long engine set-up
    std::lock_guard lock(mutex);
    prepared.insert(std::this_thread::get_id());
  });
  release = true;  // the call above came back while every helper was still busy
  // The helpers' batches come after their preparation.
  std::set<std::thread::id> workers;
  pool.run_on_helpers(30, [&](std::size_t) {
    std::lock_guard lock(mutex);
    workers.insert(std::this_thread::get_id());
  });
  for (int wait = 0; wait < 2000; ++wait) {
    {
      std::lock_guard lock(mutex);
      if (prepared.size() == 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(prepared.size(), 3u);
  EXPECT_EQ(std::set<std::thread::id>(prepared.begin(), prepared.end()).size(), 3u)
      << "each helper once";
  EXPECT_FALSE(prepared.contains(std::this_thread::get_id()));
  for (const auto& worker : workers) EXPECT_TRUE(prepared.contains(worker));
}

TEST(ScreenRecognizer, PreparingMakesTheEnginesOnThePoolThreads) {
  platform::FakeTextRecognizer engine;
  RecognizerPool pool(2);
  ScreenRecognizer recognizer(engine, pool);
  recognizer.prepare();
  for (int wait = 0; wait < 2000 && engine.prepared_threads().size() < 2; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto threads = engine.prepared_threads();
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// An engine whose set-up lasts until the test lets it end.
class SlowSetUpEngine final : public platform::TextRecognizer {
 public:
  std::optional<std::uint32_t> max_image_dimension() override { return std::nullopt; }
  using TextRecognizer::recognize;
  std::expected<std::vector<platform::OcrLine>, std::string> recognize(
      const platform::PictureView&, const platform::RecognizeOptions&) override {
    return std::vector<platform::OcrLine>{};
  }
  void prepare() override {
    ++started;
    while (!release.load()) std::this_thread::yield();
    ++finished;
  }
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> release{false};
};

// A recogniser going away (the process's own, at exit) while the pool's threads still make their
// engines for it: it is gone only once they have finished, never under their feet.
TEST(ScreenRecognizer, GoesAwayOnlyOnceThePreparationsItAskedForAreOver) {
  SlowSetUpEngine engine;
  RecognizerPool pool(2);
  auto recognizer = std::make_unique<ScreenRecognizer>(engine, pool);
  recognizer->prepare();
  for (int wait = 0; wait < 2000 && engine.started.load() < 2; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(engine.started.load(), 2);
  std::atomic<int> finished_when_gone{-1};
  std::thread owner([&] {
    recognizer.reset();
    finished_when_gone = engine.finished.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // an owner that did not wait is done
  engine.release = true;
  owner.join();
  EXPECT_EQ(finished_when_gone.load(), 2);
  // The pool goes on serving others.
  std::atomic<int> ran{0};
  pool.run(10, [&](std::size_t) { ++ran; });
  EXPECT_EQ(ran.load(), 10);
}

}  // namespace
}  // namespace mercavo
