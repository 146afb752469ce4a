// The WebRTC data-channel session on 127.0.0.1: the time from a publication in the latest-state
// cell to the `state` frame at the tablet (within one 25 ms pass of the session), the CPU an
// idle authenticated session costs, and the time from an offer to an open channel between two
// stacks in memory.

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "lan/tablet_protocol.hpp"
#include "rtc/offer_answer.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/rtc_pair.hpp"
#include "support_files/tablet_peer.hpp"

namespace {

using namespace mercavo;

// Both the connector's LAN secret and the tablet's auth frame are built from this one value, so
// they agree.
constexpr const char* kSecret = "secreto";

// The connector's session and an authenticated tablet, both on 127.0.0.1.
struct Connected {
  testing::BackendServer server;
  std::shared_ptr<LanShared> lan =
      std::make_shared<LanShared>(std::vector<std::string>{"127.0.0.1"}, platform::system_clock());
  RtcServices services;
  // Filled by services.start_thread with every thread the session starts; the destructor joins
  // them.
  std::vector<std::thread> threads;
  testing::TabletPeer tablet;
  // True only after the whole handshake: the answer accepted, hello seen and the auth frame
  // answered with ok; any failure leaves it false and the benchmarks skip.
  bool ready = false;

  Connected() {
    set_lan_secret(*lan, std::string(kSecret));
    services.backend.settings = {server.base_url(), "clave"};
    services.start_thread = [this](std::move_only_function<void()> body) {
      threads.emplace_back(std::move(body));
    };
    if (!answer_rtc_offer(lan, platform::IpAddress::v4(127, 0, 0, 1), tablet.offer(), "t", 1,
                          services))
      return;
    // The answer travels through the backend server: the body of the latest connector_rtc_answer
    // request carries it under p_answer.
    auto body = nlohmann::json::parse(server.requests("connector_rtc_answer").back().body);
    tablet.accept_answer(body.at("p_answer").get<std::string>());
    if (!tablet.run_until([&] { return tablet.first_of_type("hello").has_value(); })) return;
    tablet.send(tablet.auth_for(kSecret, "0123456789abcdef0123456789abcdef"));
    ready = tablet.run_until([&] { return tablet.first_of_type("ok").has_value(); });
  }
  // The destructor body runs before the members are destroyed, so joining here keeps every session
  // thread from outliving lan, the server and the tablet; the secret is cleared before the joins.
  ~Connected() {
    set_lan_secret(*lan, std::nullopt);
    for (auto& t : threads) t.join();
  }
  // The sequence doubles as total_cents, so each published state differs from the last.
  void publish(std::uint64_t seq) {
    JsonValue state = JsonValue::object();
    state.set("status", JsonValue::text("selling"));
    state.set("total_cents", JsonValue::i64(static_cast<std::int64_t>(seq)));
    // The sequence and state are assigned together under latest_state_mutex, so a reader taking
    // the same lock sees them as one pair.
    std::lock_guard lock(lan->latest_state_mutex);
    lan->latest_state = {seq, state};
  }
};

void BM_PublishedStateReachesTheTablet(benchmark::State& state) {
  Connected c;
  if (!c.ready) return state.SkipWithError("no connection");
  std::uint64_t seq = 100;
  for (auto _ : state) {
    // Counted before publishing; the wait ends when a state frame beyond this count arrives,
    // within a 2 s limit.
    std::size_t before = c.tablet.count_of_type("state");
    auto start = std::chrono::steady_clock::now();
    c.publish(++seq);
    if (!c.tablet.run_until([&] { return c.tablet.count_of_type("state") > before; },
                            std::chrono::seconds(2)))
      return state.SkipWithError("state frame lost");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_PublishedStateReachesTheTablet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

double process_cpu_seconds() {
  rusage usage{};
  // User and system times are summed field by field: 1 s 600000 µs plus 0 s 500000 µs gives 1 +
  // 1.1 = 2.1 s.
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The tablet side stays still: only the connector's session thread (and usrsctp's timer) run.
void BM_IdleSessionCpu(benchmark::State& state) {
  Connected c;
  if (!c.ready) return state.SkipWithError("no connection");
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    double before = process_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu += process_cpu_seconds() - before;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Process-wide CPU over wall time: 0.02 s of CPU across the two 1 s sleeps gives 1 percent.
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleSessionCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_OfferToOpenChannelInMemory(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh pair each iteration, so every timing covers a whole handshake from construction on.
    testing::RtcPair pair;
    pair.offerer().open_channel("mercavo");
    if (!pair.run_until([&] { return pair.channel_open(); }))
      return state.SkipWithError("no channel");
  }
}
BENCHMARK(BM_OfferToOpenChannelInMemory)->Unit(benchmark::kMillisecond);

}  // namespace
