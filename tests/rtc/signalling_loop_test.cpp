/*
 * Runs single passes of the WebRTC signalling loop, rtc_poll_pass, against virtual time, a fake
 * UDP network and a scripted loopback backend. LoopWorld wires LanShared, LiveShared with a token
 * link, and a stepping clock into RtcServices. It also builds a real offer from an offerer
 * RtcSession, which offer_waits serves through connector_rtc_poll. Tests then read the recorded
 * poll and answer requests, the rtc_pending flag, the LAN status error and the support log.
 * Threads a pass asks for are only stored, so session bodies never run.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_udp.hpp"
#include "rtc/signalling_loop.hpp"
#include "rtc_world.hpp"
#include "support/support_fixture.hpp"

namespace mercavo {
namespace {

using testing::BackendServer;
using testing::ScriptedAnswer;

// Sleeping and waiting move virtual time at once: one pass runs straight through on the test's
// thread.
class SteppingClock final : public platform::Clock {
 public:
  explicit SteppingClock(platform::VirtualClock& clock) : clock_(clock) {}
  std::int64_t steady_ms() override { return clock_.steady_ms(); }
  std::int64_t unix_ms() override { return clock_.unix_ms(); }
  platform::LocalTime local_time(std::int64_t ms) override { return clock_.local_time(ms); }
  // Sleeping only advances the virtual clock, so a pass's 300 ms sleep adds exactly 300 to
  // pass()'s result.
  void sleep_for(std::chrono::milliseconds d) override { clock_.advance(d); }
  // Returns at once if ready already holds. Otherwise it advances by the whole timeout and checks
  // once more, so each wait costs either nothing or exactly its timeout. The lock and condition
  // variable are not touched.
  bool wait_for(std::unique_lock<std::mutex>&, std::condition_variable&,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    if (ready()) return true;
    clock_.advance(timeout);
    return ready();
  }

 private:
  platform::VirtualClock& clock_;
};

struct LoopWorld {
  testing::SupportWorld support_world;
  // This is a reference into support_world, so support_world must stay declared before clock and
  // stepping.
  platform::VirtualClock& clock = support_world.clock;
  SteppingClock stepping{clock};
  platform::FakeUdpNetwork udp;
  BackendServer server;
  std::shared_ptr<LanShared> lan;
  std::shared_ptr<LiveShared> live;
  RtcServices services;
  RtcPollState state;
  // start_thread only stores the bodies here, so answered sessions never run inside these tests.
  std::vector<std::move_only_function<void()>> started;
  std::string offer;

  explicit LoopWorld(bool network_channels = true,
                     std::vector<std::string> addresses = {"10.0.0.1"}) {
    // Without network channels lan stays null. WithoutNetworkChannelsItNeverPolls shows a pass
    // then polls nothing.
    if (network_channels) lan = std::make_shared<LanShared>(std::move(addresses), clock);
    live =
        std::make_shared<LiveShared>(support_world.folder.path(), support_world.bare_store(), lan);
    services = rtc_services(Backend{{server.base_url(), "clave"}}, stepping);
    services.udp = &udp;
    services.start_thread = [this](std::move_only_function<void()> body) {
      started.push_back(std::move(body));
    };
    if (lan) set_lan_secret(*lan, std::string(testing::kSecret));
    link("token-1");
    auto peer = rtc::RtcSession::create_offerer(0);
    EXPECT_TRUE(peer->add_local_candidate(
        *rtc::RtcSession::host_candidate({platform::IpAddress::v4(10, 0, 0, 2), 5000}, "udp")));
    offer = peer->create_offer();
    // Endpoints with no scripted answer reply with an empty JSON object. The fourth pass in
    // WaitingOffersAreFetchedOnePerPass reads that as no offer.
    server.set_default(ScriptedAnswer::json("{}"));
  }

  void link(std::optional<std::string> token) {
    std::lock_guard lock(live->mutex);
    if (token)
      live->state.link = LiveLink{*token, {}};
    else
      live->state.link.reset();
  }
  void set_pending(bool pending) {
    std::lock_guard lock(live->mutex);
    live->state.rtc_pending = pending;
  }
  bool pending() {
    std::lock_guard lock(live->mutex);
    return live->state.rtc_pending;
  }
  // id_json is spliced in raw right after the opening brace, so the caller picks its JSON type:
  // number, string, fraction, null or an out-of-range integer. The json library escapes the offer
  // itself. Each call adds one reply for the poll endpoint.
  void offer_waits(std::string id_json) {
    nlohmann::json body = nlohmann::json::parse(R"({"offer":""})");
    body["offer"] = offer;
    std::string text = body.dump();
    text.insert(1, "\"id\":" + id_json + ",");
    server.answer("connector_rtc_poll", ScriptedAnswer::json(text));
  }

  // Runs one pass; returns the virtual milliseconds it took.
  std::int64_t pass() {
    // Reading the clock before and after makes the result only the virtual milliseconds advanced
    // by the pass's own sleeps and waits.
    std::int64_t start = clock.steady_ms();
    rtc_poll_pass(*live, services, state);
    return clock.steady_ms() - start;
  }

  std::size_t polls() { return server.requests("connector_rtc_poll").size(); }
  std::vector<std::string> log() {
    std::vector<std::string> out;
    std::lock_guard lock(live->support->mutex);
    for (const auto& l : live->support->log_tail) out.push_back(l.level + " " + l.text);
    return out;
  }
};

TEST(SignallingLoop, WithoutNetworkChannelsItNeverPolls) {
  LoopWorld w(false);
  // A pass without LanShared sleeps 300 ms and then waits an hour: 300 + 3600000 = 3600300 virtual
  // ms.
  EXPECT_EQ(w.pass(), 300 + 3600 * 1000);
  EXPECT_EQ(w.polls(), 0u);
}

TEST(SignallingLoop, PollsOnlyWithSecretAndToken) {
  LoopWorld w;
  set_lan_secret(*w.lan, std::nullopt);
  // Without a secret the pass only takes its 300 ms sleep.
  EXPECT_EQ(w.pass(), 300);
  w.set_pending(true);
  set_lan_secret(*w.lan, std::string("s"));
  // A secret without a link token still polls nothing, even with rtc_pending set, and last_poll_ms
  // stays empty.
  w.link(std::nullopt);
  w.pass();
  EXPECT_EQ(w.polls(), 0u);
  EXPECT_FALSE(w.state.last_poll_ms);
  w.link("token-2");
  w.pass();
  ASSERT_EQ(w.polls(), 1u);
  // The poll body carries the link's current token, and a completed poll clears rtc_pending.
  EXPECT_EQ(w.server.requests("connector_rtc_poll")[0].body, R"({"p_token":"token-2"})");
  EXPECT_FALSE(w.pending());
}

TEST(SignallingLoop, PollsEveryThirtySecondsOrWhenAnOfferWaits) {
  // 30000 ms after the first poll is not yet due, while 30001 is. The advance below makes the time
  // the pass sees after its 300 ms sleep land at first + after.
  for (std::int64_t after : {30000, 30001}) {
    LoopWorld w;
    w.pass();
    ASSERT_EQ(w.polls(), 1u);
    std::int64_t first = *w.state.last_poll_ms;
    // The next pass looks at the time after its 0.3 s sleep.
    w.clock.advance(std::chrono::milliseconds(first + after - 300 - w.clock.steady_ms()));
    w.pass();
    EXPECT_EQ(w.polls(), after == 30000 ? 1u : 2u) << after;
    if (after == 30000) {
      EXPECT_EQ(*w.state.last_poll_ms, first);
      w.set_pending(true);  // the push loop heard of an offer
      w.pass();
      EXPECT_EQ(w.polls(), 2u);
    }
  }
}

TEST(SignallingLoop, OffersAreReadByTypeAndAnswered) {
  struct Case {
    std::string id;
    bool answered;
  };
  // Only JSON integers that fit an int64 are answered, zero and negatives included. A quoted
  // number, a fraction, null and 2^63 get neither an answer nor a log line. For answered cases,
  // p_id must dump back to the same text.
  const Case cases[] = {{"7", true},
                        {"0", true},
                        {"-12", true},
                        {"\"7\"", false},
                        {"7.5", false},
                        {"null", false},
                        {"9223372036854775808", false}};
  for (const auto& c : cases) {
    LoopWorld w;
    w.offer_waits(c.id);
    w.pass();
    EXPECT_EQ(w.server.requests("connector_rtc_answer").size(), c.answered ? 1u : 0u) << c.id;
    EXPECT_EQ(w.pending(), c.answered) << c.id;
    auto log = w.log();
    if (c.answered) {
      ASSERT_EQ(log.size(), 1u) << c.id;
      EXPECT_EQ(log[0], "INFO WebRTC: respuesta enviada a la tablet web (sesión " + c.id + ")");
      EXPECT_EQ(
          nlohmann::json::parse(w.server.requests("connector_rtc_answer")[0].body)["p_id"].dump(),
          c.id);
    } else {
      EXPECT_TRUE(log.empty()) << c.id;
    }
  }
}

TEST(SignallingLoop, WaitingOffersAreFetchedOnePerPass) {
  LoopWorld w;
  w.offer_waits("1");
  w.offer_waits("2");
  w.offer_waits("3");
  for (int i = 0; i < 4; ++i) w.pass();
  EXPECT_EQ(w.polls(), 4u);  // the fourth finds none
  EXPECT_EQ(w.server.requests("connector_rtc_answer").size(), 3u);
  // Each pass fetches at most one offer, and pending ends false because the last poll found none.
  EXPECT_FALSE(w.pending());
}

TEST(SignallingLoop, NoPrivateAddress) {
  for (auto addresses :
       {std::vector<std::string>{}, std::vector<std::string>{"hola", "10.0.0.1"}}) {
    LoopWorld w(true, addresses);
    w.offer_waits("7");
    w.pass();
    EXPECT_EQ(take_lan_status(*w.lan).error, "WebRTC: sin IP privada");
    EXPECT_TRUE(w.pending());  // polled again next pass
    EXPECT_TRUE(w.log().empty());
    EXPECT_TRUE(w.server.requests("connector_rtc_answer").empty());
  }
}

TEST(SignallingLoop, AFailedAnswerIsShownAndLogged) {
  struct Case {
    const char* name;
    std::function<void(LoopWorld&)> arm;
    std::string error;
  };
  // held is cleared at the end of each iteration, before the LoopWorld whose fake network bound
  // those sockets goes out of scope.
  std::vector<std::unique_ptr<platform::UdpSocket>> held;
  const Case cases[] = {
      {"the backend refuses",
       [](LoopWorld& w) {
         w.server.answer("connector_rtc_answer", ScriptedAnswer::json(R"({"error":"x"})"));
       },
       "WebRTC: \"x\""},
      {"every port of the range held",
       [&](LoopWorld& w) {
         // Binding all ten ports from 47840 to 47849 on the LAN address leaves the answering
         // session none to take.
         for (std::uint16_t port = 47840; port <= 47849; ++port)
           held.push_back(*w.udp.bind({platform::IpAddress::v4(10, 0, 0, 1), port}));
       },
       "WebRTC: los puertos UDP 47840 a 47849 están ocupados"},
  };
  for (const auto& c : cases) {
    LoopWorld w;
    w.offer_waits("7");
    c.arm(w);
    w.pass();
    EXPECT_EQ(take_lan_status(*w.lan).error, c.error) << c.name;
    // The same text set as the LAN status error is logged once at WARN.
    EXPECT_EQ(w.log(), std::vector<std::string>{"WARN " + c.error}) << c.name;
    held.clear();
  }
}

TEST(SignallingLoop, AnOfferForAReplacedLinkIsNotAnswered) {
  LoopWorld w;
  // The handler bumps link_generation while the poll is in flight, so the offer it returns belongs
  // to the older link. No answer is sent, yet pending is still cleared.
  w.server.set_handler("connector_rtc_poll", [&](const testing::RecordedRequest&) {
    std::lock_guard lock(w.live->mutex);
    ++w.live->state.link_generation;  // paired again while the poll was under way
    nlohmann::json body = {{"id", 7}, {"offer", w.offer}};
    return ScriptedAnswer::json(body.dump());
  });
  w.pass();
  EXPECT_TRUE(w.server.requests("connector_rtc_answer").empty());
  EXPECT_FALSE(w.pending());
}

}  // namespace
}  // namespace mercavo
