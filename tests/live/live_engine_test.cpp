/*
 * Checks what an engine sets up at start from link.json and the configuration, which loops and
 * handed-in threads run, and how run_supervised recovers from failures. Start tests write a link
 * file, build the engine, and read status, state and the file back. Thread tests pass bodies for
 * the LAN listener, network monitor, WebRTC and printer watch through EngineOptions, and end by
 * raising the world's stop signal. The supervised tests step the 500 ms pause on the virtual clock
 * and read the log lines and incidents filed.
 */
#include "live/live_engine.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine_world.hpp"
#include "live/link_status.hpp"
#include "live/link_store.hpp"
#include "live/supervised_loop.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineWorld;
using testing::ScriptedAnswer;

// lan_secret is pasted in as raw JSON, so "null", a quoted string or a number like 7 can be given.
std::string link_json(std::string_view token, std::string_view secret = "null") {
  return fmt::format(R"({{"token":"{}","org":"O","store":"S","register":"R","device":"D",
      "linked_at":"2026-01-15T12:00:00+00:00","lan_secret":{}}})",
                     token, secret);
}

TEST(LiveEngineStart, WithoutLinkFileStartsUnlinkedWithTheStartTimeAsSeq) {
  EngineWorld w;
  auto live = w.engine(/*with_lan=*/true);
  const LinkStatus status = get_link_status(*live);
  EXPECT_FALSE(status.linked);
  EXPECT_EQ(status.token_storage, "");
  EXPECT_EQ(get_lan_secret(*live->lan), std::nullopt);
  w.with_state([](LiveState& s) {
    // The sequence starts at the engine's start time, not at zero.
    EXPECT_EQ(s.seq, static_cast<std::uint64_t>(testing::kEngineStart));
    EXPECT_EQ(s.sale.status, SaleStatus::Idle);
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.config.live, LiveSettings{});
  });
  // Unlinked with LAN channels gives empty names, nulls and a lan object with no port or address;
  // without channels lan is null.
  EXPECT_EQ(
      serialize_link_status(status),
      R"({"linked":false,"org":"","store":"","register":"","device":"","linked_at":"","lost_reason":null,"last_push_at":null,"last_push_error":null,"tablet_last_seen_ms":null,"sent":null,"test_running":false,"token_storage":"","lan":{"port":null,"ips":[],"clients":0,"rtc_clients":0,"last_direct_ago_s":null,"ready":false,"last_client":null,"error":null,"network":null}})");
  EngineWorld plain;
  EXPECT_NE(serialize_link_status(get_link_status(*plain.engine())).find(R"("lan":null)"),
            std::string::npos);
}

TEST(LiveEngineStart, BrokenLinkFilesStartUnlinkedAndStayUntouched) {
  // Each broken file, from empty text to an unknown prefix, a bad blob or a numeric lan_secret,
  // leaves the engine unlinked and the file byte for byte as it was.
  for (const std::string& text : std::vector<std::string>{
           "", "{", "[]", R"({"token":"x"})", link_json("otra:forma"), link_json("dpapi:zz"),
           link_json("dpapi:626c6f62"),  // not a blob of this protection
           link_json("plain:t", "7"), std::string(200000, '{')}) {
    EngineWorld w;
    w.write("link.json", text);
    auto live = w.engine();
    EXPECT_FALSE(get_link_status(*live).linked) << text.substr(0, 60);
    EXPECT_EQ(w.read("link.json"), text);
  }
}

// Plain forms are read, and the file is written again protected; the memory record takes the new
// protected token while the link keeps the plain text.
TEST(LiveEngineStart, PlainFormsAreReadAndStoredAgainProtected) {
  EngineWorld w;
  w.write("link.json", link_json("plain:tok-1", R"("plain:sec")"));
  auto live = w.engine(/*with_lan=*/true);
  EXPECT_TRUE(get_link_status(*live).linked);
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.link->token; }), "tok-1");
  EXPECT_EQ(get_lan_secret(*live->lan), "sec");
  auto stored = parse_stored_link_text(w.read("link.json"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->token.starts_with("dpapi:"));
  EXPECT_EQ(unprotect_token(w.secrets, stored->token), "tok-1");
  EXPECT_EQ(unprotect_token(w.secrets, *stored->lan_secret), "sec");
  EXPECT_EQ(w.read("link.json").find("tok-1"), std::string::npos);
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.link->stored.token; }), stored->token);
}

TEST(LiveEngineStart, AnUnreadableLanSecretLeavesTheLinkWithoutOne) {
  EngineWorld w;
  const std::string token = *protect_token(w.secrets, "tok-1");
  // A readable token with an unreadable secret still links; only the secret is dropped.
  w.write("link.json", link_json(token, R"("dpapi:00")"));
  auto live = w.engine(true);
  EXPECT_TRUE(get_link_status(*live).linked);
  EXPECT_EQ(get_lan_secret(*live->lan), std::nullopt);
}

TEST(LiveEngineStart, SettingsComeFromTheConfiguration) {
  EngineWorld w;
  auto live = w.engine(false, json::parse(R"({"program":{"value":"sicar"},"ready":true,
      "live":{"keepalive_ms":6000}})"));
  w.with_state([](LiveState& s) {
    EXPECT_EQ(s.config.program, "sicar");
    EXPECT_TRUE(s.config.ready);
    EXPECT_EQ(s.config.live.keepalive_ms, 6000u);
    // interval_ms is absent from the configuration, so it keeps 320.
    EXPECT_EQ(s.config.live.interval_ms, 320u);
  });
}

TEST(LiveEngineStart, LoopsRunUntilTheirStopSignal) {
  EngineWorld w;
  w.server.set_default(ScriptedAnswer::json("{}"));
  const std::string token = *protect_token(w.secrets, "tok-1");
  w.write("link.json", link_json(token));
  EngineOptions options;
  options.stop = w.stop;
  // Started with no configuration and no network channels; the push and status requests show that
  // both loops run.
  auto live = start_live_engine(w.support, std::nullopt, false, options);
  ASSERT_TRUE(w.server.wait_for_requests(1, 10s, "connector_push"));
  EXPECT_TRUE(w.server.wait_for_requests(1, 10s, "connector_link_status"));
  // The reading loop leaves after its pass's sleep, on virtual time.
  EXPECT_TRUE(w.stop_engine());
}

TEST(LiveEngineStart, StartsTheThreadsHandedInOnlyWithTheirChannels) {
  // With network all four threads start; without it only WebRTC and printer watch, and lan stays
  // null.
  for (const bool network : {true, false}) {
    EngineWorld w;
    std::mutex m;
    std::vector<std::string> started;
    auto note = [&](std::string name) {
      std::lock_guard lock(m);
      started.push_back(std::move(name));
    };
    const std::string token = *protect_token(w.secrets, "tok-1");
    w.write("link.json", link_json(token, fmt::format(R"("{}")", *protect_token(w.secrets, "k"))));
    EngineOptions options;
    options.stop = w.stop;
    options.local_addresses = [] { return std::vector<std::string>{"192.168.1.20"}; };
    options.threads.lan_listener = [&](auto, auto) { note("lan"); };
    options.threads.network_monitor = [&](auto, auto) { note("monitor"); };
    options.threads.webrtc = [&](auto, auto) { note("webrtc"); };
    options.threads.printer_watch = [&](auto, auto) { note("printer"); };
    auto live = start_live_engine(w.support, std::nullopt, network, options);
    ASSERT_TRUE(w.eventually([&] {
      std::lock_guard lock(m);
      return started.size() == (network ? 4u : 2u);
    }));
    std::lock_guard lock(m);
    // Threads start in any order, so names are sorted before comparing.
    std::sort(started.begin(), started.end());
    if (network) {
      EXPECT_EQ(started, (std::vector<std::string>{"lan", "monitor", "printer", "webrtc"}));
      EXPECT_EQ(get_lan_addresses(*live->lan), std::vector<std::string>{"192.168.1.20"});
      EXPECT_EQ(get_lan_secret(*live->lan), "k");
    } else {
      EXPECT_EQ(started, (std::vector<std::string>{"printer", "webrtc"}));
      EXPECT_EQ(live->lan, nullptr);
    }
    EXPECT_TRUE(w.stop_engine());
  }
}

class Supervised : public ::testing::Test {
 protected:
  EngineWorld w;
};

TEST_F(Supervised, AFailureIsLoggedFiledOnceAndTheBodyRunsAgainWithItsState) {
  std::atomic<int> runs{0};
  std::atomic<int> kept{0};  // state the loop keeps outside its body
  std::thread loop([&] {
    // The body throws an exception, then the int 42, then returns; the normal return ends
    // run_supervised, so the join below finishes after three runs.
    run_supervised(*w.support, "lectura", *w.stop, [&] {
      ++runs;
      ++kept;
      if (runs == 1) throw std::runtime_error("índice fuera de rango");
      if (runs == 2) throw 42;
    });
  });
  // After the first failure the loop waits on the virtual clock: 499 ms leave it waiting and one
  // more runs it again.
  ASSERT_TRUE(w.eventually([&] { return w.clock.sleepers() == 1; }));
  EXPECT_EQ(runs, 1);
  w.clock.advance(499ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 1);  // the pause is 500 ms
  w.clock.advance(1ms);
  ASSERT_TRUE(w.eventually([&] { return w.clock.sleepers() == 1 && runs == 2; }));
  w.clock.advance(500ms);
  loop.join();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(kept, 3);

  const auto log = w.log_texts();
  std::vector<std::string> errors;
  for (const auto& line : log) {
    if (line.starts_with("ERROR")) errors.push_back(line);
  }
  // The thrown int is logged as panic, and only the first failure files an incident, counted once.
  EXPECT_EQ(errors,
            (std::vector<std::string>{"ERROR Hilo lectura: error interno (índice fuera de rango)",
                                      "ERROR THREAD_PANIC: lectura: índice fuera de rango",
                                      "ERROR Hilo lectura: error interno (panic)"}));
  const auto incidents = w.incidents();
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0].code, "THREAD_PANIC");
  EXPECT_EQ(incidents[0].count, 1u);
  EXPECT_EQ(incidents[0].title, "Error interno del Connector");
  EXPECT_EQ(incidents[0].human, "El Connector se recuperó solo. Ya avisamos a soporte.");
  EXPECT_EQ(incidents[0].context.at("Hilo"), "lectura");
}

// The LAN listener and the network monitor: a failure of either is caught, logged and filed
// with its label, and the body runs again after the pause instead of ending the program.
TEST_F(Supervised, TheLanThreadsRecoverFromAFailure) {
  std::atomic<int> listener_runs{0}, monitor_runs{0};
  EngineOptions options;
  options.stop = w.stop;
  // Each body throws on its first run and on its second waits for stop, so two runs per thread
  // show one recovery.
  const auto fail_once = [](std::atomic<int>& runs, const char* what) {
    return [&runs, what](std::shared_ptr<LanShared>, std::shared_ptr<StopSignal> stop) {
      if (++runs == 1) throw std::runtime_error(what);
      while (!stop->requested()) std::this_thread::sleep_for(1ms);
    };
  };
  options.threads.lan_listener = fail_once(listener_runs, "socket inesperado");
  options.threads.network_monitor = fail_once(monitor_runs, "sin memoria");
  options.threads.webrtc = [](auto, auto) {};
  options.threads.printer_watch = [](auto, auto) {};
  auto live = start_live_engine(w.support, std::nullopt, true, options);
  ASSERT_TRUE(w.eventually([&] {
    // Advancing inside the poll ends each pause without the test knowing when a failure happened.
    w.clock.advance(100ms);
    return listener_runs == 2 && monitor_runs == 2;
  }));
  const auto log = w.log_texts();
  for (const char* line :
       {"ERROR Hilo escucha: error interno (socket inesperado)",
        "ERROR THREAD_PANIC: escucha: socket inesperado",
        "ERROR Hilo red: error interno (sin memoria)", "ERROR THREAD_PANIC: red: sin memoria"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }
  // Both filed: one open incident of the code, counted twice.
  const auto incidents = w.incidents();
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0].code, "THREAD_PANIC");
  EXPECT_EQ(incidents[0].count, 2u);
  EXPECT_TRUE(w.stop_engine());
}

// String and C-string payloads and exception messages give their text; anything else, such as an
// int, gives "panic".
TEST(PanicText, TextsAndOtherPayloads) {
  auto of = [](auto payload) {
    try {
      throw payload;
    } catch (...) {
      return panic_message_text(std::current_exception());
    }
  };
  EXPECT_EQ(of(std::string("owned")), "owned");
  EXPECT_EQ(of("literal"), "literal");
  EXPECT_EQ(of(std::logic_error("lógica")), "lógica");
  EXPECT_EQ(of(7), "panic");
}

}  // namespace
}  // namespace mercavo
