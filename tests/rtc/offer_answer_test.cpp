#include <gtest/gtest.h>

#include "platform/fake/fake_random.hpp"
#include "platform/fake/fake_udp.hpp"
#include "rtc/offer_answer.hpp"
#include "rtc_world.hpp"

namespace mercavo {
namespace {

using testing::BackendServer;
using testing::ScriptedAnswer;

TEST(OfferAnswer, CandidateLinesKeptOrRemoved) {
  struct Case {
    std::string line;
    bool stays;
  };
  const Case cases[] = {
      {"a=candidate:1 1 udp 2122260223 192.168.1.20 56143 typ host", true},
      {"a=candidate:1 1 udp 2122260223 3b1c.local 56143 typ host", false},
      {"a=candidate:1 1 udp 2122260223", false},  // four fields only
      {"a=candidate:1 1 udp 2122260223 2001:db8::5 5000 typ host", true},
      {"a=candidate:1 1 udp 2122260223 fe80::1%2 5000 typ host", false},
      {"a=candidate:1\t1  udp\u00a02122260223 10.0.0.1 5000 typ host", true},  // NBSP separates
      {"a=candidate:1 1 udp 1 192.168.001.020 5000 typ host", false},
      {"a=end-of-candidates", true},
      {"A=candidate:1 1 udp 2122260223 x.local 5000 typ host", true},
      {"a=candidate", true},  // shorter than the prefix
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_candidate_line(c.line), c.stays) << c.line;
}

TEST(OfferAnswer, FilterKeepsEverythingElseByteForByte) {
  std::string offer =
      "v=0\r\na=candidate:1 1 udp 1 a.local 5 typ host\r\na=mid:0\r\n"
      "a=candidate:2 1 udp 1 10.0.0.7 5 typ host\r\n";
  EXPECT_EQ(filter_offer_candidates(offer),
            "v=0\r\na=mid:0\r\na=candidate:2 1 udp 1 10.0.0.7 5 typ host\r\n");
  std::string lf_only = "v=0\na=candidate:1 1 udp 1 a.local 5 typ host\n";
  EXPECT_EQ(filter_offer_candidates(lf_only), lf_only);
}

struct AnswerWorld {
  platform::FakeUdpNetwork udp;
  platform::FakeRandom random;  // bytes 0, 1, 2...
  BackendServer server;
  std::shared_ptr<LanShared> lan =
      std::make_shared<LanShared>(std::vector<std::string>{"10.0.0.1"}, platform::system_clock());
  RtcServices services;
  std::vector<std::move_only_function<void()>> started;
  std::string offer;

  AnswerWorld() {
    services.udp = &udp;
    services.random = &random;
    services.backend.settings = {server.base_url(), "clave"};
    services.start_thread = [this](std::move_only_function<void()> body) {
      started.push_back(std::move(body));
    };
    set_lan_secret(*lan, std::string(testing::kSecret));
    auto peer = rtc::RtcSession::create_offerer(0);
    EXPECT_TRUE(peer->add_local_candidate(
        *rtc::RtcSession::host_candidate({platform::IpAddress::v4(10, 0, 0, 2), 5000}, "udp")));
    offer = peer->create_offer();
  }

  std::expected<void, std::string> answer(std::string_view address = "10.0.0.1",
                                          std::int64_t id = 7) {
    return answer_rtc_offer(lan, *platform::IpAddress::parse(address), offer, "token-1", id,
                            services);
  }
};

TEST(OfferAnswer, AnswerGoesToTheBackendAndTheSessionStarts) {
  AnswerWorld w;
  ASSERT_TRUE(w.answer("10.0.0.1", -3));
  auto requests = w.server.requests("connector_rtc_answer");
  ASSERT_EQ(requests.size(), 1u);
  auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_TRUE(requests[0].body.starts_with(R"({"p_answer":")"));
  EXPECT_EQ(body.at("p_id"), -3);
  EXPECT_EQ(body.at("p_token"), "token-1");
  auto answer = body.at("p_answer").get<std::string>();
  EXPECT_NE(answer.find("a=candidate:1 1 udp 2130706431 10.0.0.1 40000 typ host\r\n"),
            std::string::npos);
  EXPECT_NE(answer.find("m=application 40000 UDP/DTLS/SCTP webrtc-datachannel"), std::string::npos);
  // The ICE credentials come from the session's random source, one character per byte.
  EXPECT_NE(answer.find("a=ice-ufrag:abcdefgh\r\n"), std::string::npos);
  EXPECT_NE(answer.find("a=ice-pwd:ijklmnopqrstuvwxyzABCDEF\r\n"), std::string::npos);
  EXPECT_EQ(w.started.size(), 1u);
  EXPECT_EQ(w.udp.open_sockets(), 1);  // handed to the session
  EXPECT_EQ(w.services.live_sessions->load(), 1u);
  w.started.clear();  // the session never ran: its socket and place are given back
  EXPECT_EQ(w.udp.open_sockets(), 0);
  EXPECT_EQ(w.services.live_sessions->load(), 0u);
}

TEST(OfferAnswer, Failures) {
  struct Case {
    const char* name;
    std::function<void(AnswerWorld&)> arm;
    std::string address;
    std::string error;
  };
  const Case cases[] = {
      {"no secret", [](AnswerWorld& w) { set_lan_secret(*w.lan, std::nullopt); }, "10.0.0.1",
       "sin secreto del vínculo"},
      {"empty secret", [](AnswerWorld& w) { set_lan_secret(*w.lan, ""); }, "10.0.0.1",
       "sin secreto del vínculo"},
      {"bind fails", [](AnswerWorld& w) { w.udp.bind_error = "Cannot assign requested address"; },
       "10.0.0.1", "UDP: Cannot assign requested address"},
      {"address unreadable", [](AnswerWorld& w) { w.udp.local_address_error = "Bad file"; },
       "10.0.0.1", "Bad file"},
      {"link-local", [](AnswerWorld&) {}, "169.254.10.20",
       "candidato: ICE bad candidate: invalid ip 169.254.10.20"},
      {"offer unreadable", [](AnswerWorld& w) { w.offer = "hola"; }, "10.0.0.1",
       "oferta: línea SDP no válida: hola"},
      {"error null",
       [](AnswerWorld& w) {
         w.server.answer("connector_rtc_answer", ScriptedAnswer::json(R"({"error":null})"));
       },
       "10.0.0.1", "null"},
      {"error text",
       [](AnswerWorld& w) {
         w.server.answer("connector_rtc_answer", ScriptedAnswer::json(R"({"error":"x"})"));
       },
       "10.0.0.1", "\"x\""},
      {"refused",
       [](AnswerWorld& w) {
         w.server.answer("connector_rtc_answer", ScriptedAnswer::json(R"({"message":"no"})", 401));
       },
       "10.0.0.1", ""},
      {"no random bytes", [](AnswerWorld& w) { w.random.fail_with("sin bytes aleatorios"); },
       "10.0.0.1", "sin bytes aleatorios"},
      {"too many sessions",
       [](AnswerWorld& w) { w.services.live_sessions->store(kMaxRtcSessions); }, "10.0.0.1",
       "hay demasiadas conexiones WebRTC abiertas (máximo 4); se ignora la oferta"},
  };
  for (const auto& c : cases) {
    AnswerWorld w;
    c.arm(w);
    auto r = w.answer(c.address);
    ASSERT_FALSE(r) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
    EXPECT_TRUE(w.started.empty()) << c.name;
    EXPECT_EQ(w.udp.open_sockets(), 0) << c.name;  // closed again
  }
}

TEST(OfferAnswer, SessionCapCountsRunningSessions) {
  AnswerWorld w;
  w.services.max_sessions = 2;
  ASSERT_TRUE(w.answer());
  ASSERT_TRUE(w.answer());
  auto third = w.answer();
  ASSERT_FALSE(third);
  EXPECT_NE(third.error().find("máximo 2"), std::string::npos);
  EXPECT_EQ(w.server.requests("connector_rtc_answer").size(), 2u);
  w.started.pop_back();  // one session ended
  EXPECT_TRUE(w.answer());
}

}  // namespace
}  // namespace mercavo
