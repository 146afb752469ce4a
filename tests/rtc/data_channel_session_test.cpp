#include <gtest/gtest.h>

#include "lan/tablet_protocol.hpp"
#include "platform/fake/fake_random.hpp"
#include "platform/fake/fake_udp.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "rtc/data_channel_session.hpp"
#include "rtc_world.hpp"

namespace mercavo {
namespace {

using testing::kClientNonce;
using testing::kSecret;
using testing::RtcWorld;
using testing::TabletPeer;

bool has(const std::optional<std::string>& message, std::string_view part) {
  return message && message->find(part) != std::string::npos;
}

TEST(DataChannelSession, TabletPassesTheChallengeAndReceivesStates) {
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

// On virtual time with a socket nobody talks to: the deadline and the socket's failures.
struct LonelySession {
  platform::VirtualClock clock;
  platform::FakeUdpNetwork udp{&clock};
  platform::FakeRandom random;
  std::shared_ptr<LanShared> lan =
      std::make_shared<LanShared>(std::vector<std::string>{"10.0.0.1"}, clock);
  RtcServices services;

  LonelySession() {
    services.clock = &clock;
    services.random = &random;
    services.udp = &udp;
    set_lan_secret(*lan, std::string(kSecret));
  }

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

}  // namespace
}  // namespace mercavo
