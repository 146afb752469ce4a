// The reading step's cost: one pass over an unchanged POS screen (what the loop spends while
// nothing happens) and the time from a change on the screen to its publication. The window is
// the simulated SICAR window on a private X server, read by capture and Tesseract. The pass's
// closing sleep is left out (the clock's sleep returns at once); the figures are the work.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "live/live_shared.hpp"
#include "live/read_step.hpp"
#include "platform/fake/fake_environment.hpp"
#include "support/support_state.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace {

using namespace mercavo;

constexpr double kDefaultIntervalMs = 320.0;

// Real time whose sleeps return at once.
class NoSleepClock final : public platform::Clock {
 public:
  std::int64_t steady_ms() override { return real_.steady_ms(); }
  std::int64_t unix_ms() override { return real_.unix_ms(); }
  platform::LocalTime local_time(std::int64_t ms) override { return real_.local_time(ms); }
  void sleep_for(std::chrono::milliseconds) override {}
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    return real_.wait_for(lock, cv, timeout, ready);
  }

 private:
  platform::Clock& real_ = platform::system_clock();
};

// The X server, the POS window, a live state with its support store and the loop's state.
struct Bench {
  ::mercavo::testing::TempFolder folder;
  std::unique_ptr<test::XReaderRig> rig;
  std::unique_ptr<test::FakePosWindow> pos;
  platform::FakeEnvironment env;
  NoSleepClock clock;
  std::shared_ptr<LiveShared> live;
  ReadLoopState state;
  ReadStepServices services;
  std::string error;
  int milk_cents = 2200;

  Bench() {
    auto started = test::start_pos_desktop(test::sample_sale_with_milk_price(milk_cents));
    if (!started) {
      error = started.error();
      return;
    }
    rig = std::move(started->rig);
    pos = std::move(started->pos);
    std::filesystem::create_directories(folder / "logs");
    SupportServices support_services;
    support_services.env = &env;
    auto support = std::make_shared<SupportState>(folder.path(), support_services);
    live = std::make_shared<LiveShared>(folder.path(), support);
    live->state.config.program = "sicar";
    live->state.config.ready = true;
    state = make_read_loop_state(*live, clock);
    services.clock = &clock;
    services.env = &env;
    services.read_window = [this](const ReadRequest& r) {
      return read_pos_window(rig->services(), r.program, r.method, r.profile, r.specific_profile,
                             r.preferred_capture, false);
    };
  }

  std::uint64_t seq() {
    std::lock_guard lock(live->mutex);
    return live->state.seq;
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

void BM_StepUnchangedScreen(benchmark::State& st) {
  Bench& b = bench();
  if (!b.error.empty()) {
    st.SkipWithError(b.error.c_str());
    return;
  }
  read_live_step(*b.live, b.state, b.services);  // the sale is known, the frame cached
  const std::uint64_t before = b.seq();
  for (auto _ : st) read_live_step(*b.live, b.state, b.services);
  if (b.seq() != before) st.SkipWithError("an unchanged screen was published");
}
// Process CPU time per pass: idle share of one core = this time / the interval between passes
// (320 ms by default; an unchanged screen is in fact read about once a second).
BENCHMARK(BM_StepUnchangedScreen)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ChangedScreenToPublication(benchmark::State& st) {
  Bench& b = bench();
  if (!b.error.empty()) {
    st.SkipWithError(b.error.c_str());
    return;
  }
  for (auto _ : st) {
    st.PauseTiming();
    // A higher price on the last line: the sale grows and is believed at once.
    const bool shown =
        b.pos->show_sale(test::sample_sale_with_milk_price(++b.milk_cents)).has_value();
    const std::uint64_t before = b.seq();
    st.ResumeTiming();
    if (!shown) {
      st.SkipWithError("the POS window did not show the sale");
      break;
    }
    read_live_step(*b.live, b.state, b.services);
    if (b.seq() == before) {
      st.SkipWithError("the change was not published by the pass that read it");
      break;
    }
  }
  // Worst case from the change to its publication: a whole interval of sleep, then this pass.
  st.counters["interval_ms"] = kDefaultIntervalMs;
}
BENCHMARK(BM_ChangedScreenToPublication)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace
