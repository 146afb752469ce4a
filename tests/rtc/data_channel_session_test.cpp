#include <gtest/gtest.h>

#include "lan/tablet_protocol.hpp"
#include "platform/fake/fake_random.hpp"
#include "platform/fake/fake_udp.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "rtc/data_channel_session.hpp"
#include "rtc_world.hpp"
#include "support_files/own_namespaces.hpp"

namespace mercavo {
namespace {

using testing::kClientNonce;
using testing::kSecret;
using testing::RtcWorld;
using testing::TabletPeer;

// The sessions bind the program's own UDP ports on 127.0.0.1: the tests that run them on the
// system's sockets run in a network of their own, so that no other test or copy of the program
// running meanwhile holds those ports.
bool in_own_network() {
  return test::in_own_namespaces("-n", "ip link set lo up");
}

bool has(const std::optional<std::string>& message, std::string_view part) {
  return message && message->find(part) != std::string::npos;
}

TEST(DataChannelSession, TabletPassesTheChallengeAndReceivesStates) {
  if (!in_own_network()) return;
  RtcWorld world;
  world.publish(7, "selling");
  TabletPeer tablet;
  ASSERT_TRUE(world.connect(tablet));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("hello").has_value(); }));
  auto hello = nlohmann::json::parse(*tablet.first_of_type("hello"));
  EXPECT_EQ(hello.at("v"), 2);
  EXPECT_EQ(hello.at("nonce").get<std::string>().size(), 64u);
  EXPECT_EQ(*tablet.first_of_type("hello"), hello_message(hello.at("nonce").get<std::string>()));

  tablet.send(R"({"t":"hello"})");  // not an auth: ignored
  tablet.send(tablet.auth_for(kSecret, kClientNonce));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("state").has_value(); }));
  EXPECT_EQ(*tablet.first_of_type("ok"), ok_message(server_proof(kSecret, kClientNonce)));
  EXPECT_EQ(*tablet.first_of_type("state"),
            R"({"seq":7,"status":"selling","t":"state","total_cents":1250})");
  auto status = take_lan_status(*world.lan);
  EXPECT_EQ(status.rtc_clients, 1u);
  EXPECT_TRUE(status.last_client && status.last_client->starts_with("tablet web (WebRTC) · "));

  world.publish(8, "paid");
  ASSERT_TRUE(tablet.run_until([&] { return tablet.count_of_type("state") == 2; }));
  EXPECT_TRUE(has(tablet.received().back(), R"("seq":8,"status":"paid")"));
  tablet.send("cualquier cosa");  // after ok: read and ignored

  // Unpairing ends the session quietly.
  set_lan_secret(*world.lan, std::nullopt);
  ASSERT_TRUE(world.sessions_ended());
  EXPECT_EQ(take_lan_status(*world.lan).rtc_clients, 0u);
  EXPECT_FALSE(world.error());
}

TEST(DataChannelSession, ChallengeFailures) {
  if (!in_own_network()) return;
  struct Case {
    const char* name;
    std::function<std::string(TabletPeer&)> answer;
    const char* error;
  };
  const Case cases[] = {
      {"wrong secret", [](TabletPeer& t) { return t.auth_for("otro", kClientNonce); },
       "WebRTC: reto incorrecto (no es la tablet vinculada)"},
      {"short client nonce",
       [](TabletPeer& t) { return t.auth_for(kSecret, std::string(31, 'a')); },
       "WebRTC: reto incorrecto (no es la tablet vinculada)"},
      {"too big before the challenge", [](TabletPeer&) { return std::string(4097, ' '); },
       "WebRTC: mensaje demasiado grande antes del reto"},
  };
  for (const auto& c : cases) {
    RtcWorld world;
    TabletPeer tablet;
    ASSERT_TRUE(world.connect(tablet));
    ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("hello").has_value(); }));
    tablet.send(c.answer(tablet));
    ASSERT_TRUE(world.sessions_ended()) << c.name;
    EXPECT_EQ(world.error(), c.error) << c.name;
    EXPECT_FALSE(tablet.first_of_type("ok")) << c.name;
    EXPECT_EQ(take_lan_status(*world.lan).rtc_clients, 0u);
  }
}

TEST(DataChannelSession, FourKilobytesBeforeTheChallengeAreStillRead) {
  if (!in_own_network()) return;
  RtcWorld world;
  TabletPeer tablet;
  ASSERT_TRUE(world.connect(tablet));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("hello").has_value(); }));
  tablet.send(std::string(4096, ' '));
  tablet.send(tablet.auth_for(kSecret, std::string(128, 'F')));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("ok").has_value(); }));
  EXPECT_FALSE(world.error());
}

TEST(DataChannelSession, ClosingTheChannelEndsTheSessionQuietly) {
  if (!in_own_network()) return;
  RtcWorld world;
  TabletPeer tablet;
  ASSERT_TRUE(world.connect(tablet));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("hello").has_value(); }));
  tablet.send(tablet.auth_for(kSecret, kClientNonce));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("ok").has_value(); }));
  tablet.close_channel();
  tablet.run_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(world.sessions_ended());
  EXPECT_FALSE(world.error());
  EXPECT_EQ(take_lan_status(*world.lan).rtc_clients, 0u);
}

TEST(DataChannelSession, ATabletThatIsGoneEndsTheSessionQuietly) {
  if (!in_own_network()) return;
  RtcWorld world;
  world.services.stack.ice.consent_interval = 100;  // 5 s and 30 s in the program
  world.services.stack.ice.consent_timeout = 800;
  TabletPeer tablet;
  ASSERT_TRUE(world.connect(tablet));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("hello").has_value(); }));
  tablet.send(tablet.auth_for(kSecret, kClientNonce));
  ASSERT_TRUE(tablet.run_until([&] { return tablet.first_of_type("ok").has_value(); }));
  tablet.run_for(std::chrono::milliseconds(1000));  // consent answered: still connected
  EXPECT_EQ(world.services.live_sessions->load(), 1u);
  tablet.go_away();
  ASSERT_TRUE(world.sessions_ended());
  EXPECT_FALSE(world.error());
  EXPECT_EQ(take_lan_status(*world.lan).rtc_clients, 0u);
}

TEST(DataChannelSession, ATabletCertificateOtherThanTheOfferedOneEndsTheSession) {
  if (!in_own_network()) return;
  RtcWorld world;
  TabletPeer tablet;
  auto other = *rtc::DtlsCertificate::generate();
  tablet.edit_offer([&](std::string& offer) {
    auto at = offer.find("a=fingerprint:sha-256 ") + 22;
    offer.replace(at, other->fingerprint().size(), other->fingerprint());
  });
  ASSERT_TRUE(world.connect(tablet));
  ASSERT_TRUE(tablet.run_until([&] { return world.services.live_sessions->load() == 0; }));
  EXPECT_EQ(world.error(), std::string("WebRTC: ") + rtc::kFingerprintMismatch);
  EXPECT_FALSE(tablet.first_of_type("hello"));
}

// A session's services on virtual time, over an in-memory network, with the LAN secret set.
struct VirtualServices {
  platform::VirtualClock clock;
  platform::FakeUdpNetwork udp{&clock};
  platform::FakeRandom random;
  std::shared_ptr<LanShared> lan =
      std::make_shared<LanShared>(std::vector<std::string>{"10.0.0.1"}, clock);
  RtcServices services;

  VirtualServices() {
    services.clock = &clock;
    services.random = &random;
    services.udp = &udp;
    set_lan_secret(*lan, std::string(kSecret));
  }
};

// On virtual time with a socket nobody talks to: the deadline and the socket's failures.
struct LonelySession : VirtualServices {
  void run() {
    auto socket = udp.bind({platform::IpAddress::v4(10, 0, 0, 1), 0});
    ASSERT_TRUE(socket);
    auto session = rtc::RtcSession::create(clock.steady_ms());
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->add_local_candidate(
        *rtc::RtcSession::host_candidate(*(*socket)->local_address(), "udp")));
    auto peer = rtc::RtcSession::create_offerer(0);
    ASSERT_TRUE(session->accept_offer(*rtc::parse_sdp(peer->create_offer())));
    run_rtc_session(std::move(*session), std::move(*socket), lan, kSecret, services);
  }
};

TEST(DataChannelSession, NoTabletWithinTwentySeconds) {
  LonelySession s;
  std::int64_t start = s.clock.steady_ms();
  s.run();
  EXPECT_EQ(take_lan_status(*s.lan).error, "WebRTC: la tablet no completó la conexión en 20 s");
  // A pass that found exactly 20 s went on; the session ended on the next one.
  EXPECT_GT(s.clock.steady_ms() - start, 20000);
  EXPECT_LE(s.clock.steady_ms() - start, 20025);
  EXPECT_EQ(s.udp.open_sockets(), 0);
}

TEST(DataChannelSession, SocketFailuresEndTheSessionWithTheSystemText) {
  struct Case {
    std::function<void(platform::FakeUdpNetwork&)> arm;
    const char* error;
  };
  const Case cases[] = {
      {[](auto& u) { u.receive_error = "Connection refused"; }, "WebRTC: Connection refused"},
      {[](auto& u) { u.timeout_error = "Invalid argument"; }, "WebRTC: Invalid argument"},
      {[](auto& u) { u.local_address_error = "Bad file descriptor"; },
       "WebRTC: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    LonelySession s;
    auto socket = s.udp.bind({platform::IpAddress::v4(10, 0, 0, 1), 0});
    auto session = rtc::RtcSession::create(0);
    ASSERT_TRUE(session->add_local_candidate(
        *rtc::RtcSession::host_candidate(*(*socket)->local_address(), "udp")));
    c.arm(s.udp);
    run_rtc_session(std::move(*session), std::move(*socket), s.lan, kSecret, s.services);
    EXPECT_EQ(take_lan_status(*s.lan).error, c.error);
  }
}

TEST(DataChannelSession, OversizedDatagramIsDroppedNotFatal) {
  LonelySession s;
  auto socket = s.udp.bind({platform::IpAddress::v4(10, 0, 0, 1), 0});
  auto local = *(*socket)->local_address();
  // Queued before the session starts: a 3000-byte datagram, then junk, then nothing.
  s.udp.deliver({{platform::IpAddress::v4(10, 0, 0, 2), 9}, local, rtc::Bytes(3000, 0x17)});
  s.udp.deliver({{platform::IpAddress::v4(10, 0, 0, 2), 9}, local, rtc::Bytes{0xff}});
  auto session = rtc::RtcSession::create(s.clock.steady_ms());
  ASSERT_TRUE(session->add_local_candidate(*rtc::RtcSession::host_candidate(local, "udp")));
  run_rtc_session(std::move(*session), std::move(*socket), s.lan, kSecret, s.services);
  // It ran to the challenge deadline instead of ending on the big datagram.
  EXPECT_EQ(take_lan_status(*s.lan).error, "WebRTC: la tablet no completó la conexión en 20 s");
}

// The connector's session and a tablet on one virtual clock and one in-memory network: the
// tablet takes its turn inside every receive of the session, so a run is the same every time.
struct VirtualWorld : VirtualServices {
  std::optional<platform::SocketAddress> connector;

  // Answers `tablet`'s offer and runs the session on this thread until it ends. With `flood`,
  // a junk datagram reaches the session every millisecond that nothing else does; `each_turn`
  // runs after the tablet's turn, before every receive of the session.
  void run(TabletPeer& tablet, bool flood, std::function<void()> each_turn) {
    auto socket = udp.bind({platform::IpAddress::v4(10, 0, 0, 1), 0});
    ASSERT_TRUE(socket);
    connector = *(*socket)->local_address();
    rtc::RtcSettings settings = services.stack;
    settings.random = &random;
    auto session = rtc::RtcSession::create(clock.steady_ms(), settings);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->add_local_candidate(*rtc::RtcSession::host_candidate(*connector, "udp")));
    auto answer = session->accept_offer(*rtc::parse_sdp(tablet.offer()));
    ASSERT_TRUE(answer);
    tablet.accept_answer(*answer);
    if (flood) {
      udp.flood = platform::FakeUdpNetwork::Flood{{platform::IpAddress::v4(10, 0, 0, 9), 7},
                                                  *connector,
                                                  {0xff},
                                                  std::chrono::milliseconds(1)};
    }
    udp.before_receive = [&] {
      tablet.step();
      each_turn();
    };
    run_rtc_session(std::move(*session), std::move(*socket), lan, kSecret, services);
    udp.before_receive = nullptr;
  }

  // Binding requests the connector sent to `to`.
  std::size_t checks_sent_to(const platform::SocketAddress& to) const {
    std::size_t n = 0;
    for (const auto& d : udp.sent()) {
      if (d.from == *connector && d.to == to && d.bytes.size() >= 2 && d.bytes[0] == 0x00 &&
          d.bytes[1] == 0x01)
        ++n;
    }
    return n;
  }
};

// Datagrams arriving every millisecond (junk is enough) must not starve the stack's timers: the
// tablet still connects, and when it goes away consent still runs out and ends the session.
TEST(DataChannelSession, TimersRunByTheirDeadlinesWhateverArrives) {
  for (bool flood : {false, true}) {
    VirtualWorld w;
    w.services.stack.ice.consent_interval = 1000;  // 5 s and 30 s in the program
    w.services.stack.ice.consent_timeout = 5000;
    TabletPeer tablet(w.udp, w.clock, platform::IpAddress::v4(10, 0, 0, 2));
    const std::int64_t start = w.clock.steady_ms();
    std::optional<std::int64_t> authenticated_at, gone_at;
    bool auth_sent = false;
    w.run(tablet, flood, [&] {
      const std::int64_t now = w.clock.steady_ms();
      if (!auth_sent && tablet.first_of_type("hello")) {
        tablet.send(tablet.auth_for(kSecret, kClientNonce));
        auth_sent = true;
      }
      if (!authenticated_at && tablet.first_of_type("ok")) authenticated_at = now;
      if (authenticated_at && !gone_at && now - *authenticated_at >= 3000) {
        tablet.go_away();
        gone_at = now;
      }
      // A session whose timers never run would never end: unpairing ends it instead.
      if (now - start > 120'000) set_lan_secret(*w.lan, std::nullopt);
    });
    ASSERT_TRUE(authenticated_at) << "flood " << flood;
    EXPECT_LT(*authenticated_at - start, 2000) << "flood " << flood;
    ASSERT_TRUE(gone_at) << "flood " << flood;
    // Consent checks every second, none answered for 5 s: the session ends on the first check
    // after that.
    EXPECT_LE(w.clock.steady_ms() - *gone_at, 5000 + 1000 + 100) << "flood " << flood;
    EXPECT_FALSE(take_lan_status(*w.lan).error) << "flood " << flood;
  }
}

// ICE checks towards a tablet that never answers are sent on the same schedule with or without
// a flood, until the challenge deadline ends the session.
TEST(DataChannelSession, IceChecksKeepTheirScheduleUnderAFlood) {
  std::optional<std::size_t> quiet_checks;
  for (bool flood : {false, true}) {
    VirtualWorld w;
    TabletPeer tablet(w.udp, w.clock, platform::IpAddress::v4(10, 0, 0, 2));
    tablet.go_away();
    const auto tablet_address =
        platform::SocketAddress{platform::IpAddress::v4(10, 0, 0, 2), 40000};
    w.run(tablet, flood, [] {});
    EXPECT_EQ(take_lan_status(*w.lan).error, "WebRTC: la tablet no completó la conexión en 20 s");
    const std::size_t checks = w.checks_sent_to(tablet_address);
    if (!quiet_checks) {
      quiet_checks = checks;
      EXPECT_EQ(checks, 7u);  // the first check and its six retransmissions
    } else {
      EXPECT_EQ(checks, *quiet_checks) << "under a flood";
    }
  }
}

// The checks' transaction ids come from the session's random source: when it fails, the
// session ends with its text instead of sending checks anyone could predict.
TEST(DataChannelSession, ARandomSourceThatFailsEndsTheSession) {
  VirtualWorld w;
  TabletPeer tablet(w.udp, w.clock, platform::IpAddress::v4(10, 0, 0, 2));
  w.run(tablet, false, [&] { w.random.fail_with("sin bytes aleatorios"); });
  EXPECT_EQ(take_lan_status(*w.lan).error, "WebRTC: sin bytes aleatorios");
  EXPECT_EQ(w.checks_sent_to({platform::IpAddress::v4(10, 0, 0, 2), 40000}), 0u);
  EXPECT_FALSE(tablet.first_of_type("hello"));
}

// Only the draws of the checks' transaction ids fail: the session ends with the source's text at
// its first check, before anything of DTLS (and so of SCTP) leaves it, although the tablet's own
// checks and its DTLS handshake would carry it on.
TEST(DataChannelSession, ARandomSourceThatFailsForIceChecksEndsTheSessionBeforeDtls) {
  VirtualWorld w;
  w.random.fail_draws_of(sizeof(rtc::TransactionId), "sin bytes aleatorios para ICE");
  TabletPeer tablet(w.udp, w.clock, platform::IpAddress::v4(10, 0, 0, 2));
  w.run(tablet, false, [] {});
  EXPECT_EQ(take_lan_status(*w.lan).error, "WebRTC: sin bytes aleatorios para ICE");
  std::size_t stun = 0, other = 0;
  for (const auto& d : w.udp.sent()) {
    if (d.from != *w.connector) continue;
    // RFC 7983: STUN starts with 0-3; DTLS, which carries SCTP, with 20-63.
    (!d.bytes.empty() && d.bytes[0] <= 3 ? stun : other) += 1;
  }
  EXPECT_EQ(other, 0u) << stun << " STUN datagrams besides";
  EXPECT_EQ(w.checks_sent_to({platform::IpAddress::v4(10, 0, 0, 2), 40000}), 0u);
  EXPECT_FALSE(tablet.first_of_type("hello"));
}

}  // namespace
}  // namespace mercavo
