#include "live/push_loop.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine_world.hpp"
#include "live/pairing.hpp"
#include "live/publish.hpp"
#include "support_files/late_wait_clock.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineWorld;
using testing::LateWaitClock;
using testing::ScriptedAnswer;

TEST(PushTiming, PaceAndKeepAliveFollowTheSettings) {
  LiveSettings s;
  EXPECT_EQ(push_pace(s, 0), 100ms);
  EXPECT_EQ(push_pace(s, 1), 1000ms);
  EXPECT_EQ(push_pace(s, 3), 3000ms);
  EXPECT_EQ(push_pace(s, 40), 10000ms);
  s.min_push_ms = 5000;
  EXPECT_EQ(push_pace(s, 1), 5000ms);
  s.min_push_ms = UINT64_MAX;
  EXPECT_GT(push_pace(s, 0), 1000h);
  for (auto [setting, expected] :
       {std::pair{1000ull, 5000ms}, {15000ull, 15000ms}, {600000ull, 120000ms}}) {
    s.keepalive_ms = setting;
    EXPECT_EQ(push_keepalive(s), expected);
  }
}

// Links the world's engine with "tok-1" (generation 1).
void link_with_first_token(EngineWorld& w) {
  w.with_state([](LiveState& s) {
    StoredLink record;
    record.token = "dpapi:00";
    s.link = LiveLink{"tok-1", record};
    s.link_generation = 1;
  });
}

class PushLoop : public ::testing::Test {
 protected:
  // Starts linked with "tok-1" (generation 1) and runs the loop.
  void start_linked() {
    link_with_first_token(w);
    start();
  }
  void start() {
    w.run([live = live](std::shared_ptr<StopSignal> stop) { run_push_thread(live, stop); });
  }
  std::size_t pushes() { return w.server.requests("connector_push").size(); }
  json push_body(std::size_t i) {
    return json::parse(w.server.requests("connector_push").at(i).body);
  }
  bool wait_pushes(std::size_t n) { return w.server.wait_for_requests(n, 10s, "connector_push"); }
  // Waits until the loop recorded the outcome of the n-th push.
  bool wait_acks(std::uint64_t seq) {
    return w.eventually([&] {
      return w.with_state([&](LiveState& s) { return s.push_ack && s.push_ack->seq >= seq; });
    });
  }
  std::uint64_t publish(SaleStatus status = SaleStatus::Selling) {
    SaleSnapshot sale = idle_sale_snapshot();
    sale.status = status;
    PublishServices ps;
    ps.clock = &w.clock;
    ps.env = &w.env;
    return publish_live_state(*live, sale, ps);
  }
  std::uint64_t seq_now() {
    return w.with_state([](LiveState& s) { return s.seq; });
  }

  EngineWorld w;
  std::shared_ptr<LiveShared> live = w.engine();
};

TEST_F(PushLoop, WithoutALinkNothingIsPushed) {
  start();
  for (int i = 0; i < 5; ++i) publish();
  w.advance(3s);
  EXPECT_EQ(pushes(), 0u);
  EXPECT_TRUE(w.with_state([](LiveState& s) { return s.dirty; }));
}

TEST_F(PushLoop, PushesTheIdleStateAtOnceThenKeepsAlive) {
  w.server.set_default(
      ScriptedAnswer::json(R"({"tablet_last_seen_ms":1768478399000,"rtc_pending":true})"));
  const std::uint64_t first = seq_now();
  start_linked();
  ASSERT_TRUE(wait_pushes(1));
  EXPECT_EQ(push_body(0),
            json::parse(fmt::format(R"({{"p_state":{{"items":[],"items_complete":true,"seq":{},
              "status":"idle","ticket_ref":null,"total_cents":0}},"p_token":"tok-1"}})",
                                    first)));
  ASSERT_TRUE(wait_acks(first));
  const LinkStatus status = get_link_status(*live);
  EXPECT_EQ(status.last_push_at, "12:00:00") << status.last_push_error.value_or("");
  EXPECT_EQ(status.tablet_last_seen_ms, 1768478399000);
  ASSERT_TRUE(status.sent.has_value());
  EXPECT_TRUE(w.with_state([](LiveState& s) { return s.rtc_pending; }));

  // Unchanged: pushed again only after the 15 s keep-alive.
  w.advance(14'800ms);
  EXPECT_EQ(pushes(), 1u);
  w.advance(400ms);
  ASSERT_TRUE(wait_pushes(2));
}

TEST(PushLoopOnABusyMachine, AWaitThatStartsLateStillEndsWhenTheNextPushIsDue) {
  std::unique_ptr<LateWaitClock> late;  // outlives the world's loops, which use it
  EngineWorld w;
  late = std::make_unique<LateWaitClock>(w.clock, 300ms);
  SupportServices services = w.support->services;
  services.clock = late.get();
  w.support = std::make_shared<SupportState>(w.folder.path(), services);
  w.support->install_id = "install-1";
  auto live = w.engine();
  link_with_first_token(w);
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"message":"caído"})", 503));
  w.server.set_default(ScriptedAnswer::json("{}"));
  w.run([live](std::shared_ptr<StopSignal> stop) { run_push_thread(live, stop); });
  ASSERT_TRUE(w.server.wait_for_requests(1, 10s, "connector_push"));
  // After the failure the state goes again a second after the first push; 300 ms of that
  // second passed before the wait began, so 700 ms more make it due.
  ASSERT_TRUE(w.eventually([&] { return w.clock.steady_ms() >= 300; }));
  w.advance(600ms);
  EXPECT_EQ(w.server.requests("connector_push").size(), 1u);
  w.advance(100ms);
  EXPECT_TRUE(w.server.wait_for_requests(2, 10s, "connector_push"));
}

TEST_F(PushLoop, OnlyTheLatestOfQuickChangesIsSent) {
  w.server.set_default(ScriptedAnswer{.body = "{}", .delay = 200ms});
  const std::uint64_t first = seq_now();
  start_linked();
  ASSERT_TRUE(wait_pushes(1));
  for (int i = 0; i < 10; ++i) publish();  // while the first push is in flight
  const std::uint64_t last = seq_now();
  ASSERT_TRUE(wait_acks(first));
  w.advance(1s);
  ASSERT_TRUE(wait_pushes(2));
  ASSERT_TRUE(wait_acks(last));
  w.advance(1s);
  EXPECT_EQ(pushes(), 2u);
  EXPECT_EQ(push_body(1)["p_state"]["seq"], last);
}

TEST_F(PushLoop, AnswersThatDropTheLinkUnlinkWithTheirReason) {
  w.write("link.json", "{}");
  w.server.answer("connector_push",
                  ScriptedAnswer::json(R"({"linked":false,"reason":"tablet_revoked"})"));
  start_linked();
  // The outcome is recorded just after the unlinking: wait for both.
  ASSERT_TRUE(w.eventually([&] {
    return !get_link_status(*live).linked &&
           w.with_state([](LiveState& s) { return s.push_ack.has_value(); });
  }));
  EXPECT_EQ(get_link_status(*live).lost_reason, "tablet_revoked");
  EXPECT_FALSE(std::filesystem::exists(w.folder / "link.json"));
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.push_ack->error; }),
            "La tablet se desvinculó");
}

TEST_F(PushLoop, LinkedFalseTextOrMissingReasonAreReadByType) {
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"linked":"false"})"));
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"linked":false,"reason":3})"));
  const std::uint64_t first = seq_now();
  start_linked();
  ASSERT_TRUE(wait_acks(first));
  EXPECT_TRUE(get_link_status(*live).linked);
  w.advance(15s);  // the keep-alive
  ASSERT_TRUE(w.eventually([&] { return !get_link_status(*live).linked; }));
  EXPECT_EQ(pushes(), 2u);
  EXPECT_EQ(get_link_status(*live).lost_reason, "unknown");
}

TEST_F(PushLoop, RefusalsFileTheRejectionWithTheState) {
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"error":"estado inválido"})"));
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"error":null})"));
  const std::uint64_t first = seq_now();
  start_linked();
  ASSERT_TRUE(wait_pushes(1));
  ASSERT_TRUE(w.eventually([&] { return !w.incidents().empty(); }));
  const Incident incident = w.incidents().front();
  EXPECT_EQ(incident.code, "LIVE_PUSH_REJECTED");
  EXPECT_EQ(incident.title, "Mercavo no aceptó la compra leída");
  EXPECT_EQ(
      incident.reason,
      fmt::format(
          "connector_push: estado inválido · estado: "
          R"({{"items":[],"items_complete":true,"seq":{},"status":"idle","ticket_ref":null,"total_cents":0}})",
          first));
  EXPECT_EQ(get_link_status(*live).last_push_error, "estado inválido");
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.push_failures; }), 0u);
  // Sent again once the pace has passed; a null error is a refusal with an empty text.
  w.advance(200ms, 200ms);
  ASSERT_TRUE(wait_pushes(2));
  ASSERT_TRUE(w.eventually([&] { return w.incidents().front().count == 2; }));
  EXPECT_EQ(get_link_status(*live).last_push_error, "");
}

TEST_F(PushLoop, FiveFailuresFileOnceAndTheNextAcceptanceResolves) {
  // Garbage, error statuses, a cut answer, a silent backend, an empty body: all failures.
  w.server.answer("connector_push", {.status = 200, .body = "no es json"});
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"message":"caído"})", 503));
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"message":"sin permiso"})", 500));
  w.server.answer("connector_push", ScriptedAnswer::json(R"({"rtc_pending":)"));
  w.server.answer("connector_push", ScriptedAnswer::silent(3s));
  w.server.answer("connector_push", ScriptedAnswer::json(""));
  start_linked();
  for (std::size_t n = 1; n <= 6; ++n) {
    ASSERT_TRUE(wait_pushes(n)) << n;
    ASSERT_TRUE(w.eventually([&] {
      return w.with_state([&](LiveState& s) { return s.push_failures == n; });
    })) << n;
    if (n < 6) w.advance(std::chrono::seconds(n));  // the pace after n failures
  }
  auto incidents = w.incidents();
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0].code, "TABLET_PUSH_FAILED");
  EXPECT_EQ(incidents[0].count, 1u);
  EXPECT_NE(
      incidents[0].reason.find("connector_push falló 5 veces seguidas: sin conexión con Mercavo ("),
      std::string::npos);
  EXPECT_EQ(get_link_status(*live).last_push_error,
            "sin conexión con Mercavo (la respuesta llegó vacía)");
  EXPECT_FALSE(get_link_status(*live).sent.has_value());

  w.advance(6s);
  ASSERT_TRUE(wait_pushes(7));
  ASSERT_TRUE(w.eventually([&] { return w.incidents()[0].resolved_at.has_value(); }));
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.push_failures; }), 0u);
}

// A procedure that returns nothing answers null: an answer that is no object carries no refusal
// and no dropped link, so it is an acceptance, with no tablet sighting and no offer waiting.
TEST_F(PushLoop, AnswersThatAreNotObjectsAreAcceptances) {
  const char* const bodies[] = {"null", "42", "[1,2,3]", R"("hecho")", "true"};
  const ScriptedAnswer sighting =
      ScriptedAnswer::json(R"({"tablet_last_seen_ms":5,"rtc_pending":true})");
  w.server.answer("connector_push", sighting);
  for (const char* body : bodies) {
    w.server.answer("connector_push", ScriptedAnswer::json(R"({"message":"caído"})", 503));
    w.server.answer("connector_push", ScriptedAnswer::json(body));
    w.server.answer("connector_push", sighting);
  }
  std::uint64_t seq = seq_now();
  start_linked();
  // The next push: a new sale once the previous outcome is in, within the pace of a failure.
  // Time stops once its outcome is in: a failure answered at once is due again 1 s later, and a
  // step that far would send the failed state again.
  const auto acked = [&] {
    return w.with_state([&](LiveState& s) { return s.push_ack && s.push_ack->seq >= seq; });
  };
  const auto next_push = [&] {
    seq = publish();
    for (int step = 0; step < 10 && !acked(); ++step) w.advance(100ms);
    return wait_acks(seq);
  };
  ASSERT_TRUE(wait_acks(seq));
  for (const char* body : bodies) {
    ASSERT_TRUE(w.with_state([](LiveState& s) { return s.rtc_pending; })) << body;
    ASSERT_TRUE(next_push()) << body;  // the failure
    ASSERT_EQ(w.with_state([](LiveState& s) { return s.push_failures; }), 1u) << body;
    ASSERT_TRUE(next_push()) << body;  // the answer that is no object
    w.with_state([&](LiveState& s) {
      EXPECT_TRUE(s.push_ack->accepted) << body;
      EXPECT_FALSE(s.push_ack->error) << body;
      EXPECT_EQ(s.push_failures, 0u) << body;
      EXPECT_FALSE(s.last_push_error) << body;
      EXPECT_FALSE(s.tablet_last_seen_ms) << body;
      EXPECT_FALSE(s.rtc_pending) << body;
      EXPECT_TRUE(s.sent && s.sent->status == SaleStatus::Selling) << body;
      EXPECT_FALSE(s.dirty) << body;
    });
    EXPECT_TRUE(get_link_status(*live).linked) << body;
    ASSERT_TRUE(next_push()) << body;  // the sighting again
  }
  EXPECT_TRUE(w.incidents().empty());
}

TEST_F(PushLoop, AnAnswerAboutTheOldTokenLeavesANewPairingAlone) {
  // The push with the old token is answered with "linked: false" only once a new pairing landed.
  auto paired = std::make_shared<std::atomic<bool>>(false);
  w.server.set_handler("connector_push",
                       testing::answer_first_when(
                           paired, {.body = R"({"linked":false,"reason":"tablet_revoked"})"}));
  w.server.answer("connector_link", ScriptedAnswer::json(R"({"token":"tok-2","device":"B"})"));
  start_linked();
  ASSERT_TRUE(wait_pushes(1));
  ASSERT_TRUE(pair_with_tablet(*live, "ABC123").has_value());
  *paired = true;
  // The late answer arrives after the pairing and is set aside.
  ASSERT_TRUE(w.eventually([&] {
    return w.with_state([](LiveState& s) { return s.last_push_instant_ms.has_value(); });
  }));
  w.advance(1s);
  ASSERT_TRUE(wait_pushes(2));
  EXPECT_EQ(push_body(1)["p_token"], "tok-2");
  w.advance(1s);
  const LinkStatus status = get_link_status(*live);
  EXPECT_TRUE(status.linked);
  EXPECT_EQ(status.device, "B");
  EXPECT_TRUE(std::filesystem::exists(w.folder / "link.json"));
}

// A push with the old token answered only after a new pairing landed: whether it was accepted
// or failed, none of its figures (what was sent, the tablet's sighting, the waiting offer, the
// failure count and its incident, the error text, the outcome) lands on the new link.
TEST(PushLoopOldLink, NothingOfALateAnswerLandsOnTheNewLink) {
  const struct {
    const char* name;
    ScriptedAnswer late;
  } cases[] = {
      {"accepted", {.body = R"({"tablet_last_seen_ms":5,"rtc_pending":true})"}},
      {"failed", {.status = 503, .body = R"({"message":"caído"})"}},
  };
  for (const auto& c : cases) {
    EngineWorld w;
    auto live = w.engine();
    w.with_state([](LiveState& s) {
      StoredLink record;
      record.token = "dpapi:00";
      s.link = LiveLink{"tok-1", record};
      s.link_generation = 1;
      s.push_failures = 4;  // this push would be the fifth failure in a row
    });
    // Answered only once the new pairing landed.
    auto paired = std::make_shared<std::atomic<bool>>(false);
    w.server.set_handler("connector_push", testing::answer_first_when(paired, c.late));
    w.server.answer("connector_link", ScriptedAnswer::json(R"({"token":"tok-2","device":"B"})"));
    w.run([live](std::shared_ptr<StopSignal> stop) { run_push_thread(live, stop); });
    ASSERT_TRUE(w.server.wait_for_requests(1, 10s, "connector_push")) << c.name;
    ASSERT_TRUE(pair_with_tablet(*live, "ABC123").has_value()) << c.name;
    *paired = true;
    ASSERT_TRUE(w.eventually([&] {
      return w.with_state([](LiveState& s) { return s.last_push_instant_ms.has_value(); });
    })) << c.name;
    // Virtual time stands still: the new link's own push has not been made yet.
    EXPECT_EQ(w.server.requests("connector_push").size(), 1u) << c.name;
    w.with_state([&](LiveState& s) {
      EXPECT_FALSE(s.sent) << c.name;
      EXPECT_FALSE(s.tablet_last_seen_ms) << c.name;
      EXPECT_FALSE(s.rtc_pending) << c.name;
      EXPECT_EQ(s.push_failures, 0u) << c.name;
      EXPECT_FALSE(s.last_push_error) << c.name;
      EXPECT_FALSE(s.last_push_at) << c.name;
      EXPECT_FALSE(s.push_ack) << c.name;
      EXPECT_TRUE(s.dirty) << c.name;  // the new link's push is still to come
    });
    EXPECT_TRUE(w.incidents().empty()) << c.name;
    EXPECT_EQ(get_link_status(*live).device, "B") << c.name;
  }
}

}  // namespace
}  // namespace mercavo
