#pragma once
// A live engine's shared state over a support store in a temporary folder, a loopback backend and
// scriptable secret protection, on virtual time. Loops started through run() end with the world.

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "live/live_engine.hpp"
#include "live/live_shared.hpp"
#include "live/stop_signal.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_secret_protection.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support/incidents.hpp"
#include "support/support_state.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo::testing {

// 2026-01-15T12:00:00Z.
inline constexpr std::int64_t kEngineStart = 1768478400000;

// The real HTTP client with every call's time limit cut to one second, so that a silent backend
// costs a test one second instead of the procedure's own limit.
class CappedHttp final : public platform::HttpClient {
 public:
  std::expected<platform::HttpResponse, std::string> post(
      const platform::HttpRequest& request) override {
    platform::HttpRequest capped = request;
    capped.timeout = std::min(capped.timeout, std::chrono::seconds(1));
    return platform::system_http().post(capped);
  }
};

// Answers the first request only once `released` is set (within 10 s of real time) and the later
// ones with `then`: a late answer that certainly comes after what the test does meanwhile.
inline AnswerHandler answer_first_when(std::shared_ptr<std::atomic<bool>> released,
                                       ScriptedAnswer first,
                                       ScriptedAnswer then = ScriptedAnswer::json("{}")) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [=](const RecordedRequest&) {
    if (answered->exchange(true)) return then;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!released->load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return first;
  };
}

struct EngineWorld {
  EngineWorld() {
    std::filesystem::create_directories(folder / "logs");
    env.set("COMPUTERNAME", "CAJA-1");
    SupportServices s;
    s.clock = &clock;
    s.env = &env;
    s.secrets = &secrets;
    s.backend = Backend{{server.base_url(), "clave"}, &http};
    support = std::make_shared<SupportState>(folder.path(), s);
    support->install_id = "install-1";
  }

  ~EngineWorld() { stop_loops(); }

  // The engine's shared state as start_live_engine builds it, without its loops.
  std::shared_ptr<LiveShared> engine(bool with_lan = false,
                                     std::optional<nlohmann::json> config = std::nullopt) {
    EngineOptions options;
    options.start_loops = false;
    live = start_live_engine(support, config, with_lan, options);
    return live;
  }

  // Runs `body` on a thread of its own until the world ends (or stop_loops()).
  template <class Body>
  void run(Body body) {
    threads.emplace_back([this, body = std::move(body)] { body(stop); });
  }

  void stop_loops() {
    stop->request();
    for (auto& t : threads) t.join();
    threads.clear();
  }

  // Asks the engine's own loops (started with `stop`) to end and advances virtual time, on which
  // their passes sleep, until all have left; false when they have not within 100 s of it.
  bool stop_engine() {
    stop->request();
    for (int i = 0; i < 1000; ++i) {
      clock.advance(std::chrono::milliseconds(100));
      if (stop->wait_until_idle(std::chrono::milliseconds(5))) return true;
    }
    return false;
  }

  // Advances virtual time in small steps. Each step, and the look that follows the last, waits
  // until `sleepers` threads (by default every loop started through run()) are blocked on the
  // clock for a time still to come: a loop's wait lasts from the moment it begins, so a step
  // taken while the loop is busy between two waits would be lost to it. A loop woken by its
  // condition still counts until it runs, so each step also leaves it a moment of real time.
  void advance(std::chrono::milliseconds total,
               std::chrono::milliseconds step = std::chrono::milliseconds(100), int sleepers = -1) {
    const int count = sleepers < 0 ? static_cast<int>(threads.size()) : sleepers;
    for (auto done = std::chrono::milliseconds(0); done < total; done += step) {
      if (!clock.wait_for_sleepers(count)) ADD_FAILURE() << "the loops never waited on the clock";
      clock.advance(std::min(step, total - done));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!clock.wait_for_sleepers(count)) ADD_FAILURE() << "the loops never waited on the clock";
  }

  // Waits in real time (up to 10 s) for a condition that the loops make true.
  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::string read(const std::filesystem::path& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::filesystem::path& name, std::string_view text) const {
    std::ofstream(folder / name, std::ios::binary) << text;
  }

  std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    for (const LogLine& line : log_tail(*support)) out.push_back(line.level + " " + line.text);
    return out;
  }
  std::vector<Incident> incidents() { return list_incidents(*support); }

  // Locks the state for a look or a change.
  template <class F>
  auto with_state(F f) {
    std::lock_guard lock(live->mutex);
    return f(live->state);
  }

  TempFolder folder;
  platform::VirtualClock clock{kEngineStart};
  platform::FakeEnvironment env;
  platform::FakeSecretProtection secrets;
  BackendServer server;
  CappedHttp http;
  std::shared_ptr<SupportState> support;
  std::shared_ptr<LiveShared> live;
  std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
  std::vector<std::thread> threads;
};

}  // namespace mercavo::testing
