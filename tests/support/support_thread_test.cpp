/*
 * Runs the background support thread against a local scripted backend and the fixture's virtual
 * clock, checking which procedures each pass calls, in what order, and how long it waits next. The
 * fixture's start builds the store with the backend address and key, and wait_pass syncs with the
 * thread by polling the pass counter under the store's mutex, then waiting until the clock reports
 * the thread asleep. advance_quietly moves time and checks that no pass starts before it is due.
 * Reports, resolves and summary changes wake the thread at once, and failed calls leave incidents
 * unsent for a later pass.
 */
#include "support/support_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/incidents.hpp"
#include "support_files/backend_server.hpp"
#include "support_fixture.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::BackendServer;
using testing::ScriptedAnswer;
using testing::SupportWorld;

// The key is sent in every request's headers and must not appear in any log line or saved file.
constexpr std::string_view kPublishableKey = "sb_publishable_SECRETKEYSECRETKEYSECRETKEYSECRE";

class SupportThread : public ::testing::Test {
 protected:
  ~SupportThread() override {
    // Runs before the members are destroyed, so the thread stops while the server and the fakes it
    // points to still exist.
    if (state) stop_support(*state);
  }

  void start() {
    SupportServices s = w.services();
    s.backend = Backend{{server.base_url(), std::string(kPublishableKey)}};
    state = start_support(w.folder.path(), s);
  }

  std::uint64_t passes() {
    std::lock_guard lock(state->mutex);
    return state->passes;
  }

  // Waits until pass `n` has started and the thread is waiting again at its end.
  void wait_pass(std::uint64_t n) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (passes() < n) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "pass " << n << " never started";
      std::this_thread::sleep_for(1ms);
    }
    // One sleeper on the virtual clock means the thread has finished the pass and is waiting for
    // the next.
    ASSERT_TRUE(w.clock.wait_for_sleepers(1));
  }

  // Moves virtual time and checks that no pass starts: the thread looks at the clock every
  // millisecond of real time, so a pass that were due would have started within the pause.
  void advance_quietly(std::chrono::milliseconds step) {
    const std::uint64_t before = passes();
    w.clock.advance(step);
    // 30 ms of real time covers about thirty of the thread's clock checks.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(passes(), before) << "a pass started early";
  }

  std::vector<std::string> procedures() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.procedure);
    return out;
  }

  json body(const testing::RecordedRequest& r) { return json::parse(r.body); }

  std::string incidents_with(std::vector<Incident> list) {
    return incidents_json(list, JsonStyle::Pretty);
  }

  Incident unsent(std::string folio, std::string code) {
    Incident i;
    i.folio = std::move(folio);
    i.code = std::move(code);
    i.title = "Título";
    i.human = "Consejo";
    i.reason = "razón";
    i.context = {{"Connector", "0.1.0 · X"}, {"Hilo", "lectura"}};
    i.log = {{"11:00:00", "ERROR", "fallo"}};
    // The incident has no resolved time and is not marked sent, so a pass will report it.
    i.count = 2;
    i.first_at = "2026-01-15T11:00:00+00:00";
    i.last_at = "2026-01-15T11:30:00+00:00";
    return i;
  }

  SupportWorld w;
  BackendServer server;
  std::shared_ptr<SupportState> state;
};

TEST_F(SupportThread, FirstPassReportsUnsentNewestFirstThenHeartbeat) {
  Incident newest = unsent("R-NEW1", "A");
  Incident done = unsent("R-SENT", "B");
  done.sent = true;
  Incident oldest = unsent("R-OLD1", "C");
  oldest.resolved_at = "2026-01-15T11:45:00+00:00";
  w.write("incidents.json", incidents_with({newest, done, oldest}));
  start();
  wait_pass(1);

  // Reports go first in file order, which puts the newest first, and the incident already sent is
  // skipped; the heartbeat comes last.
  EXPECT_EQ(procedures(),
            (std::vector<std::string>{"connector_report_incident", "connector_report_incident",
                                      "connector_heartbeat"}));
  auto reports = server.requests("connector_report_incident");
  const json first = body(reports[0]);
  EXPECT_EQ(first, json::parse(fmt::format(
                       R"({{"p_install":"{}","p_folio":"R-NEW1","p_code":"A","p_title":"Título",
                           "p_reason":"razón","p_context":{{"Connector":"0.1.0 · X","Hilo":"lectura"}},
                           "p_log":[{{"at":"11:00:00","level":"ERROR","text":"fallo"}}],"p_count":2,
                           "p_first":"2026-01-15T11:00:00+00:00","p_last":"2026-01-15T11:30:00+00:00",
                           "p_resolved":null}})",
                       state->install_id)));
  // A resolved time goes out as p_resolved; an open incident sends null.
  EXPECT_EQ(body(reports[1])["p_resolved"], "2026-01-15T11:45:00+00:00");
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.header("apikey"), std::string(kPublishableKey));
    EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(kPublishableKey));
  }
  for (const Incident& i : list_incidents(*state)) EXPECT_TRUE(i.sent) << i.folio;
  auto saved = read_incidents_text(w.read("incidents.json"));
  ASSERT_TRUE(saved.has_value());
  // The sent flags are saved back to the file, not only kept in memory.
  for (const Incident& i : *saved) EXPECT_TRUE(i.sent) << i.folio;
}

TEST_F(SupportThread, PassesEverySixtySecondsAndHeartbeatEveryTenMinutes) {
  start();
  wait_pass(1);
  ASSERT_EQ(server.requests("connector_heartbeat").size(), 1u);
  // Each iteration moves 60 s, one second short first to show the pass waits for the whole minute.
  for (std::uint64_t pass = 2; pass <= 10; ++pass) {  // passes at 60 s ... 540 s
    advance_quietly(59s);
    w.clock.advance(1s);
    wait_pass(pass);
  }
  EXPECT_EQ(server.requests("connector_heartbeat").size(), 1u);
  w.clock.advance(60s);  // 600 s after the heartbeat
  wait_pass(11);
  // The second heartbeat goes out 600 s after the first; the passes between send nothing when no
  // incident is pending.
  EXPECT_EQ(server.requests("connector_heartbeat").size(), 2u);
  EXPECT_EQ(procedures().size(), 2u);
}

TEST_F(SupportThread, FailedHeartbeatIsLoggedAndRetriedAfter120Seconds) {
  server.answer("connector_heartbeat", ScriptedAnswer::json(R"({"message":"x"})", 500));
  // The first reply is an HTTP 500, the second a success whose body carries an error field, and
  // the default after that is accepted.
  server.answer("connector_heartbeat", ScriptedAnswer::json(R"({"error":"cerrado"})"));
  start();
  wait_pass(1);
  EXPECT_EQ(log_tail(*state).back(),
            (LogLine{"12:00:00", "WARN", "Latido a Mercavo sin respuesta: http status: 500"}));
  // After a failed heartbeat the pause grows to 120 s.
  advance_quietly(119s);
  w.clock.advance(1s);
  wait_pass(2);
  EXPECT_EQ(log_tail(*state).back().text,
            "Latido a Mercavo sin respuesta: Mercavo no lo aceptó: cerrado");
  EXPECT_EQ(server.requests("connector_heartbeat").size(), 2u);
  advance_quietly(119s);
  w.clock.advance(1s);
  wait_pass(3);  // accepted now: the next pause is 60 s
  EXPECT_EQ(server.requests("connector_heartbeat").size(), 3u);
  advance_quietly(59s);
  w.clock.advance(1s);
  wait_pass(4);
  EXPECT_EQ(server.requests("connector_heartbeat").size(), 3u);
}

TEST_F(SupportThread, ReportResolveAndSummaryWakeThePassAtOnce) {
  start();
  wait_pass(1);
  advance_quietly(30s);

  // Thirty seconds into a minute-long pause the report still starts pass 2 at once.
  const Incident filed = report_incident(*state, "LIVE_READ_FAILED", "t", "h", "r", {});
  wait_pass(2);
  auto reports = server.requests("connector_report_incident");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(body(reports[0])["p_folio"], filed.folio);
  EXPECT_TRUE(list_incidents(*state)[0].sent);
  EXPECT_EQ(server.requests("connector_heartbeat").size(), 1u);

  resolve_incident(*state, "LIVE_READ_FAILED");
  wait_pass(3);
  reports = server.requests("connector_report_incident");
  ASSERT_EQ(reports.size(), 2u);
  // The resolved time is the moment of the call, 30 s after the 12:00:00 start.
  EXPECT_EQ(body(reports[1])["p_resolved"], "2026-01-15T12:00:30+00:00");

  set_config_summary(
      *state, build_config_summary(json::parse(R"({"program":{"label":"SICAR"},"ready":true})")));
  wait_pass(4);
  auto beats = server.requests("connector_heartbeat");
  // A changed summary forces a heartbeat even though the ten-minute interval has not elapsed.
  ASSERT_EQ(beats.size(), 2u);  // 30 s after the last one, sent because the summary changed
  const json info = body(beats[1])["p_info"];
  EXPECT_EQ(info["program"], "SICAR");
  EXPECT_EQ(info["status"], "ok");
  EXPECT_FALSE(info.contains("ready"));
  // Virtual time moved only 30 s, so all three passes started on wakes, not on timers.
  EXPECT_EQ(w.clock.steady_ms(), 30000);
}

TEST_F(SupportThread, UnreachableBackendHoldsOlderIncidentsBack) {
  w.write("incidents.json", incidents_with({unsent("R-NEW1", "A"), unsent("R-OLD1", "B")}));
  server.set_default(ScriptedAnswer::json(R"({"message":"caído"})", 503));
  start();
  wait_pass(1);
  advance_quietly(119s);
  w.clock.advance(1s);
  wait_pass(2);
  auto reports = server.requests("connector_report_incident");
  ASSERT_EQ(reports.size(), 2u);
  // Once the newest report fails, the pass stops reporting, so the older incident is never tried
  // in either pass.
  for (const auto& r : reports) EXPECT_EQ(body(r)["p_folio"], "R-NEW1");
  // The heartbeat is still attempted on each pass, and its failure sets the 120 s pause.
  EXPECT_EQ(server.requests("connector_heartbeat").size(), 2u);
  bool warned = false;
  for (const LogLine& l : log_tail(*state)) {
    warned |= l.level == "WARN" &&
              l.text == "No se pudo mandar la incidencia R-NEW1 a Mercavo: http status: 503";
  }
  EXPECT_TRUE(warned);
  for (const Incident& i : list_incidents(*state)) EXPECT_FALSE(i.sent);
}

TEST_F(SupportThread, IncidentRepeatedDuringItsReportIsSentAgain) {
  // The server's threads learn of the store only through the request itself, which the race
  // checker cannot see as an ordering: hand it over through an atomic.
  std::atomic<SupportState*> store{nullptr};
  std::atomic<bool> repeated{false};
  std::atomic<bool> handled{false};
  server.set_handler("connector_report_incident", [&](const testing::RecordedRequest&) {
    SupportState* s = store.load();
    if (s && !repeated.exchange(true)) {
      // same millisecond: only the count tells the two reports apart
      report_incident(*s, "TABLET_PUSH_FAILED", "t", "h", "otra vez", {});
      handled = true;
    }
    return ScriptedAnswer::json("{}");
  });
  start();
  store = state.get();
  wait_pass(1);
  report_incident(*state, "TABLET_PUSH_FAILED", "t", "h", "r", {});
  // Pass 2 sends the first report and its repeat wakes pass 3, which sends the raised count; the
  // sent flag is set only after the newer count has gone out.
  wait_pass(3);  // the repeat set the wake flag: a third pass at once
  // Orders the handler's work before the store is let go at the end of the test.
  for (int i = 0; i < 5000 && !handled.load(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(handled.load());
  auto reports = server.requests("connector_report_incident");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(body(reports[0])["p_count"], 1);
  EXPECT_EQ(body(reports[1])["p_count"], 2);
  EXPECT_EQ(body(reports[1])["p_reason"], "otra vez");
  EXPECT_TRUE(list_incidents(*state)[0].sent);
}

TEST_F(SupportThread, SilentBackendCostsAtMostTheTimeLimit) {
  server.answer("connector_heartbeat", ScriptedAnswer::silent());
  start();
  // 15 s of real time at most for the heartbeat; the thread then waits 120 s of virtual time.
  const auto end = std::chrono::steady_clock::now() + 20s;
  // Waits for a second tail entry, the heartbeat warning, after the start line.
  while (log_tail(*state).size() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  wait_pass(1);
  EXPECT_TRUE(log_tail(*state).back().text.starts_with(
      "Latido a Mercavo sin respuesta: se agotó el tiempo de espera"))
      << log_tail(*state).back().text;
}

TEST_F(SupportThread, KeyNeverReachesLogsOrFiles) {
  server.set_default(ScriptedAnswer::json(R"({"message":"no"})", 401));
  w.write("incidents.json", incidents_with({unsent("R-NEW1", "A")}));
  start();
  wait_pass(1);
  report_incident(*state, "X", "t", "h", "r", {});
  wait_pass(2);
  std::string everything = w.read("logs/connector-2026-01-15.log") + w.read("incidents.json");
  for (const LogLine& l : log_tail(*state)) everything += l.text;
  EXPECT_EQ(everything.find(kPublishableKey), std::string::npos);
  // A fragment is checked too, so a cut or partly masked copy of the key would also be caught.
  EXPECT_EQ(everything.find("SECRETKEY"), std::string::npos);
  // The failure status does reach the log, so the search above runs over text that was really
  // written.
  EXPECT_NE(everything.find("http status: 401"), std::string::npos);
}

TEST(SupportThreadNoBackend, EveryCallFailsAsOfflineWithAClearText) {
  SupportWorld w;
  // With no backend address every call fails before any network use, and the pass logs the reason.
  auto state = start_support(w.folder.path(), w.services());  // no base URL
  const auto end = std::chrono::steady_clock::now() + 10s;
  auto passes = [&] {
    std::lock_guard lock(state->mutex);
    return state->passes;
  };
  while (passes() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(w.clock.wait_for_sleepers(1));
  EXPECT_EQ(log_tail(*state).back().text,
            "Latido a Mercavo sin respuesta: esta instalación no tiene configurada la dirección "
            "de Mercavo");
  // No fixture stops this thread, so the test must do it before the world is destroyed.
  stop_support(*state);
}

TEST(HeartbeatBody, StatusAndKeys) {
  SupportWorld w;
  auto state = w.bare_store();
  state->install_id = "id";
  auto info = [&] { return json::parse(heartbeat_body(*state).to_compact())["p_info"]; };
  const json expected = json::parse(R"({"computer":"CAJA-1","status":"setup","version":"0.1.0",)"
                                    R"j("windows":"Debian GNU/Linux 12 (build 0)"})j");
  // An empty summary gives status setup, and without a summary no layout key is sent.
  EXPECT_EQ(info(), expected);
  state->config_summary = build_config_summary(json::parse(R"({"ready":true})"));
  EXPECT_EQ(info()["status"], "ok");
  // Once a summary exists its layout is sent, even empty, while ready only decides the status and
  // is not sent itself.
  EXPECT_EQ(info()["layout"], "");
  EXPECT_FALSE(info().contains("ready"));
  Incident open;
  open.sent = true;
  state->incidents.push_back(open);
  // An open incident gives problem even when already sent, and problem wins over setup when the
  // summary is emptied.
  EXPECT_EQ(info()["status"], "problem");
  state->config_summary.clear();
  EXPECT_EQ(info()["status"], "problem");
  w.env.unset("COMPUTERNAME");
  w.env.set_host_name("mostrador");
  EXPECT_EQ(info()["computer"], "mostrador");
  w.env.set_host_name(std::nullopt);
  // With no computer name the key is left out, not sent empty.
  EXPECT_FALSE(info().contains("computer"));
  EXPECT_EQ(json::parse(heartbeat_body(*state).to_compact())["p_install"], "id");
}

}  // namespace
}  // namespace mercavo
