// The tablet's LAN session: how long a publication takes to reach a connected tablet over
// loopback (one 25 ms pass at most), and what an idle session costs per pass, hence how many
// idle sessions one core holds.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "lan/tablet_protocol.hpp"
#include "support_files/lan_listener_rig.hpp"
#include "support_files/lan_raw_client.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

const std::string kSecret = "clave-de-medida";

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Publication to arrival at the tablet, with the program's own 25 ms pass.
void BM_PublicationReachesTablet(benchmark::State& state) {
  testing::ListenerRig rig({}, /*quick=*/false);
  set_lan_secret(*rig.lan, kSecret);
  testing::RawClient tablet(rig.port);
  if (!tablet.handshake() || !tablet.authenticate(kSecret)) {
    state.SkipWithError("the tablet could not connect");
    return;
  }
  std::uint64_t seq = 1;
  double worst_ms = 0;
  for (auto _ : state) {
    // Publish at a random point of the session's pass, as the reading loop does.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + (seq * 7919) % 25000));
    auto start = std::chrono::steady_clock::now();
    ++seq;
    rig.publish(seq, testing::sale_state("V", static_cast<std::int64_t>(seq)));
    for (;;) {
      auto text = tablet.read_text(2s);
      if (!text) {
        state.SkipWithError("no state within 2 s");
        return;
      }
      if (text->find(fmt::format(R"("seq":{})", seq)) != std::string::npos) break;
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    worst_ms = std::max(worst_ms, took * 1000);
    state.SetIterationTime(took);
  }
  state.counters["worst_ms"] = worst_ms;
}
BENCHMARK(BM_PublicationReachesTablet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// Idle sessions past the challenge, each waking every 25 ms: the process CPU time per pass.
void BM_IdleSessionPass(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  LanListenerOptions options;
  options.per_peer_limit = 1000;
  options.open_before_eviction = 100000;
  testing::ListenerRig rig(options, /*quick=*/false);
  set_lan_secret(*rig.lan, kSecret);
  std::vector<std::unique_ptr<testing::RawClient>> tablets;
  for (int i = 0; i < sessions; ++i) {
    tablets.push_back(std::make_unique<testing::RawClient>(rig.port));
    if (!tablets.back()->handshake() || !tablets.back()->authenticate(kSecret)) {
      state.SkipWithError("a tablet could not connect");
      return;
    }
  }
  double cpu_per_pass_us = 0;
  for (auto _ : state) {
    double cpu_start = process_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    double cpu = process_cpu_seconds() - cpu_start;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double passes = sessions * wall / 0.025;
    cpu_per_pass_us = cpu / passes * 1e6;
  }
  state.counters["cpu_us_per_pass"] = cpu_per_pass_us;
  // One core spends 25 ms per pass period: that many idle sessions fill it.
  state.counters["idle_sessions_per_core"] = cpu_per_pass_us > 0 ? 25'000 / cpu_per_pass_us : 0;
  for (auto& t : tablets) t->close_now();
  rig.connections_ended(5s);
}
BENCHMARK(BM_IdleSessionPass)->Arg(50)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mercavo
