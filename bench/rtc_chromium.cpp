// Headless Chromium as the tablet (in a network namespace made per run): the time from the
// page's offer reaching the page server to the page's data channel being open.

#include <benchmark/benchmark.h>

#include "support_files/browser_tablet.hpp"

namespace {

using mercavo::testing::BrowserRig;

void BM_OfferToOpenChannelChromium(benchmark::State& state) {
  if (!mercavo::testing::chromium_available()) return state.SkipWithError("chromium is absent");
  for (auto _ : state) {
    double seconds = -1;
    BrowserRig::run(false, mercavo::testing::kBrowserSecret, [&](BrowserRig& rig) {
      if (!rig.events().wait_for("open", std::chrono::seconds(20))) return;
      auto offered = rig.offer_time();
      if (offered)
        seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *offered).count();
    });
    if (seconds < 0) return state.SkipWithError("the channel never opened");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_OfferToOpenChannelChromium)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
