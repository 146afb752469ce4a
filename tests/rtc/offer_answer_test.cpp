/*
 * Tests answer_rtc_offer, the path from a browser's SDP offer to an answer posted to the backend
 * and a session body handed to a thread, together with the filtering of candidate lines in the
 * offer. AnswerWorld wires a fake UDP network, a counting random source, a scripted backend server
 * and a LAN secret into RtcServices, and builds a real offer from an offerer session with one host
 * candidate. start_thread only stores each session body, so a test ends a session by destroying
 * its body and can then watch its socket and session count being given back. Further cases cover
 * failures, the 47840 to 47849 port range on fake and real sockets, and the cap on running
 * sessions.
 */
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <sstream>
#include <variant>

#include "platform/fake/fake_random.hpp"
#include "platform/fake/fake_udp.hpp"
#include "rtc/offer_answer.hpp"
#include "rtc_world.hpp"
#include "support_files/own_namespaces.hpp"

namespace mercavo {
namespace {

using testing::BackendServer;
using testing::ScriptedAnswer;

TEST(OfferAnswer, CandidateLinesKeptOrRemoved) {
  struct Case {
    std::string line;
    bool stays;
  };
  // A candidate line is removed when its address field is not a plain IP literal: an mDNS .local
  // name, a zone-scoped link-local IPv6 address, octets with leading zeros, or a line too short to
  // hold an address. Fields may be split by tabs, runs of spaces or a no-break space. Lines that
  // do not start with the exact lowercase "a=candidate:" prefix are kept as they are.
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
  // With LF-only line endings the .local candidate stays in place and the whole text comes back
  // unchanged.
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
    // Bodies are kept instead of run, so no session ever runs, and destroying a body ends that
    // session.
    services.start_thread = [this](std::move_only_function<void()> body) {
      started.push_back(std::move(body));
    };
    // Without a secret the answer is refused, as the "no secret" case shows.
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

  // The port of the host candidate in the last answer sent to the backend.
  int answered_port() {
    auto requests = server.requests("connector_rtc_answer");
    if (requests.empty()) return 0;
    std::istringstream lines(
        nlohmann::json::parse(requests.back().body).at("p_answer").get<std::string>());
    std::string foundation, component, transport, priority, address;
    int port = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("a=candidate:")) continue;
      std::istringstream(line) >> foundation >> component >> transport >> priority >> address >>
          port;
    }
    return port;
  }
};

TEST(OfferAnswer, AnswerGoesToTheBackendAndTheSessionStarts) {
  AnswerWorld w;
  // A negative id must still reach the backend unchanged as p_id.
  ASSERT_TRUE(w.answer("10.0.0.1", -3));
  auto requests = w.server.requests("connector_rtc_answer");
  ASSERT_EQ(requests.size(), 1u);
  auto body = nlohmann::json::parse(requests[0].body);
  // p_answer must come first in the body as sent, not only somewhere in the parsed JSON.
  EXPECT_TRUE(requests[0].body.starts_with(R"({"p_answer":")"));
  EXPECT_EQ(body.at("p_id"), -3);
  EXPECT_EQ(body.at("p_token"), "token-1");
  auto answer = body.at("p_answer").get<std::string>();
  // 2130706431 is 126·2^24 + 65535·2^8 + 255. The candidate line and the m= line both carry 47840,
  // the first port of the range.
  EXPECT_NE(answer.find("a=candidate:1 1 udp 2130706431 10.0.0.1 47840 typ host\r\n"),
            std::string::npos);
  EXPECT_NE(answer.find("m=application 47840 UDP/DTLS/SCTP webrtc-datachannel"), std::string::npos);
  // The ICE credentials come from the session's random source, one character per byte.
  EXPECT_NE(answer.find("a=ice-ufrag:abcdefgh\r\n"), std::string::npos);
  // Bytes 0 to 7 become the ufrag a to h, and bytes 8 to 31 become the 24 password characters i to
  // z followed by A to F.
  EXPECT_NE(answer.find("a=ice-pwd:ijklmnopqrstuvwxyzABCDEF\r\n"), std::string::npos);
  EXPECT_EQ(w.started.size(), 1u);
  // The bound socket stays open inside the stored body, and the live session count is 1 as well.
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
  // The refused case (status 401) leaves its error text empty, so only the failure itself is
  // checked.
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
         // A JSON body with an error key fails even when the value is null, and the error is that
         // value as JSON text: "null" or "\"x\"".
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
  // A fresh world per case, so one case's sockets or counts cannot carry over into the next.
  for (const auto& c : cases) {
    AnswerWorld w;
    c.arm(w);
    auto r = w.answer(c.address);
    ASSERT_FALSE(r) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
    EXPECT_TRUE(w.started.empty()) << c.name;
    // Any socket bound on the way to a failure must be closed again.
    EXPECT_EQ(w.udp.open_sockets(), 0) << c.name;  // closed again
  }
}

// Sockets bind the first port of 47840-47849 that is free on the answering address: the
// firewall lets the tablet in there only.
TEST(OfferAnswer, SessionsBindTheFirstFreePortOfTheirRange) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> held;  // ports of 10.0.0.1 something else holds
    std::string held_on = "10.0.0.1";
    std::variant<int, std::string> outcome;  // the port, or the error
  };
  // all holds 47840 to 47849, and but_last stops at 47848.
  std::vector<std::uint16_t> all(10), but_last(9);
  std::iota(all.begin(), all.end(), std::uint16_t{47840});
  std::iota(but_last.begin(), but_last.end(), std::uint16_t{47840});
  const Case cases[] = {
      {"all free", {}, "10.0.0.1", 47840},
      {"the first two held", {47840, 47841}, "10.0.0.1", 47842},
      {"a gap", {47840, 47842}, "10.0.0.1", 47841},
      {"only the last free", but_last, "10.0.0.1", 47849},
      {"a port beside the range does not help", {47839, 47850}, "10.0.0.1", 47840},
      {"held on another address", all, "10.0.0.2", 47840},
      {"every port held", all, "10.0.0.1",
       std::string("los puertos UDP 47840 a 47849 están ocupados")},
  };
  for (const auto& c : cases) {
    AnswerWorld w;
    std::vector<std::unique_ptr<platform::UdpSocket>> others;
    // The other holders bind through the same fake network, so the session finds those ports in
    // use.
    for (auto port : c.held)
      others.push_back(*w.udp.bind({*platform::IpAddress::parse(c.held_on), port}));
    auto answered = w.answer();
    if (const int* port = std::get_if<int>(&c.outcome)) {
      ASSERT_TRUE(answered) << c.name << ": " << answered.error();
      EXPECT_EQ(w.answered_port(), *port) << c.name;
    } else {
      ASSERT_FALSE(answered) << c.name;
      EXPECT_EQ(answered.error(), std::get<std::string>(c.outcome)) << c.name;
      // When the whole range is taken nothing is posted, and only the test's own sockets remain
      // open.
      EXPECT_TRUE(w.server.requests("connector_rtc_answer").empty()) << c.name;
      EXPECT_EQ(w.udp.open_sockets(), static_cast<int>(others.size())) << c.name;
    }
  }
}

// Running sessions keep their ports: each new one takes the next free port.
TEST(OfferAnswer, RunningSessionsEachHoldAPortOfTheRange) {
  AnswerWorld w;
  std::vector<int> ports;
  // kMaxRtcSessions answers fill the default cap, and each session keeps its port while its body
  // lives.
  for (std::size_t i = 0; i < kMaxRtcSessions; ++i) {
    ASSERT_TRUE(w.answer());
    ports.push_back(w.answered_port());
  }
  EXPECT_EQ(ports, (std::vector<int>{47840, 47841, 47842, 47843}));
  // Destroying the second body frees 47841, which the next answer takes as the first free port.
  w.started.erase(w.started.begin() + 1);  // the second session ended
  ASSERT_TRUE(w.answer());
  EXPECT_EQ(w.answered_port(), 47841);
}

// The same on the system's sockets, in a network of the test's own so that no other test's
// sessions share 127.0.0.1: a port held by another program, on the address or on every address,
// is skipped, and with all of them held the offer fails.
TEST(OfferAnswer, RealSocketsBindOnlyInTheRange) {
  // Returns early, skipping the test, when a private network namespace cannot be set up.
  if (!test::in_own_namespaces("-n", "ip link set lo up")) return;
  auto& udp = platform::system_udp();
  const auto loopback = platform::IpAddress::v4(127, 0, 0, 1);
  std::map<std::uint16_t, std::unique_ptr<platform::UdpSocket>> held;
  for (std::uint16_t port = 47840; port <= 47849; ++port) {
    if (port == 47843 || port == 47848) continue;
    auto socket = udp.bind({port % 2 == 0 ? platform::IpAddress::v4(0, 0, 0, 0) : loopback, port});
    ASSERT_TRUE(socket) << port << ": " << socket.error().text;
    held[port] = std::move(*socket);
  }
  AnswerWorld w;
  w.services.udp = &udp;
  // Raised above the default so the cap cannot refuse an offer before the ports run out.
  w.services.max_sessions = 10;
  ASSERT_TRUE(w.answer("127.0.0.1"));
  EXPECT_EQ(w.answered_port(), 47843);
  ASSERT_TRUE(w.answer("127.0.0.1"));
  EXPECT_EQ(w.answered_port(), 47848);
  auto used_up = w.answer("127.0.0.1");
  ASSERT_FALSE(used_up);
  EXPECT_EQ(used_up.error(), "los puertos UDP 47840 a 47849 están ocupados");

  held.erase(47840);  // the other program let go of its port
  ASSERT_TRUE(w.answer("127.0.0.1"));
  EXPECT_EQ(w.answered_port(), 47840);
  // A failure other than a port in use is the system's own.
  auto elsewhere = w.answer("192.0.2.1");
  ASSERT_FALSE(elsewhere);
  EXPECT_TRUE(elsewhere.error().starts_with("UDP: Cannot assign requested address"))
      << elsewhere.error();
}

TEST(OfferAnswer, SessionCapCountsRunningSessions) {
  AnswerWorld w;
  // After two answers the third is refused without a backend request, and ending one session frees
  // its place.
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
