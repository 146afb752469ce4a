/*
 * Tests RtcSession through RtcPair, which connects an offering and an answering session and runs
 * them until a condition holds. The cases open a data channel and exchange texts, including an
 * empty one. They check the answer's SDP, end the session on a foreign DTLS certificate, survive
 * junk datagrams and a damaged record, and classify incoming datagrams. Further cases let ICE go
 * disconnected once the offerer falls silent, refuse host candidates on unreachable addresses, and
 * ignore DTLS from an address that made no ICE check.
 */
#include <gtest/gtest.h>

#include "support_files/rtc_pair.hpp"

namespace mercavo::rtc {
namespace {

using testing::RtcPair;

TEST(RtcSession, TwoStacksOpenAChannelAndTalk) {
  RtcPair pair;
  // The offerer opens the channel, and the answerer must report the same stream id.
  std::uint16_t id = pair.offerer().open_channel("mercavo");
  ASSERT_TRUE(pair.run_until([&] { return pair.channel_open(); }))
      << pair.offerer_events().error.value_or("") << pair.answerer_events().error.value_or("");
  EXPECT_EQ(pair.answerer_events().opened_channel(), id);
  EXPECT_EQ(pair.answerer().ice_state(), IceState::Connected);
  ASSERT_TRUE(pair.answerer().write_text(id, R"({"t":"hello"})"));
  ASSERT_TRUE(pair.offerer().write_text(id, R"({"t":"auth"})"));
  // An empty text must arrive as an empty text rather than be lost.
  ASSERT_TRUE(pair.offerer().write_text(id, ""));
  ASSERT_TRUE(pair.run_until([&] {
    return pair.offerer_events().texts().size() == 1 && pair.answerer_events().texts().size() == 2;
  }));
  EXPECT_EQ(pair.offerer_events().texts()[0], R"({"t":"hello"})");
  EXPECT_EQ(pair.answerer_events().texts()[0], R"({"t":"auth"})");
  EXPECT_EQ(pair.answerer_events().texts()[1], "");

  // Closing the channel from the offerer must remove it on the answerer too.
  pair.offerer().close_channel(id);
  ASSERT_TRUE(pair.run_until([&] { return pair.answerer_events().closed(); }));
  EXPECT_FALSE(pair.answerer().has_channel(id));
}

TEST(RtcSession, AnswerIsFullIceWithOneHostCandidateAndPassiveSetup) {
  RtcPair pair;
  const auto& answer = pair.answer_text();
  // The answer must be full ICE rather than ice-lite, and passive, so the offerer starts DTLS as
  // the client.
  EXPECT_EQ(answer.find("ice-lite"), std::string::npos);
  EXPECT_NE(answer.find("a=setup:passive\r\n"), std::string::npos);
  EXPECT_NE(answer.find("a=candidate:1 1 udp 2130706431 10.9.0.1 52000 typ host\r\n"),
            std::string::npos);
  EXPECT_NE(answer.find("a=fingerprint:sha-256 " + pair.answerer().local_fingerprint()),
            std::string::npos);
}

TEST(RtcSession, ACertificateOtherThanTheOfferedOneEndsTheSession) {
  // Someone on the path answers DTLS with a certificate of its own: the connector's side sees
  // a client certificate that is not the one in the offer.
  auto other = *DtlsCertificate::generate();
  RtcPair pair({}, {}, {}, [&](std::string& offer) {
    // "a=fingerprint:sha-256 " is 22 characters and a SHA-256 fingerprint 95, so exactly the
    // offered fingerprint is replaced.
    auto at = offer.find("a=fingerprint:sha-256 ") + 22;
    offer.replace(at, 95, other->fingerprint());
  });
  pair.offerer().open_channel("mercavo");
  pair.run_until([&] { return pair.answerer_events().error.has_value(); });
  ASSERT_TRUE(pair.answerer_events().error);
  EXPECT_EQ(*pair.answerer_events().error, kFingerprintMismatch);
  EXPECT_FALSE(pair.answerer_events().opened());
}

TEST(RtcSession, BrokenDatagramsAreDroppedAndTheSessionGoesOn) {
  RtcPair pair;
  std::uint16_t id = pair.offerer().open_channel("mercavo");
  auto inject = [&] {
    // Junk of every kind straight at the answerer: empty, cut STUN, oversized, unknown kinds,
    // a cut DTLS header, a record of garbage.
    const Bytes junk[] = {{},           {0x00, 0x01, 0x00}, Bytes(2001, 0x17), {0xff, 0x00},
                          {0x16, 0xfe}, Bytes(20, 0x00),    Bytes(300, 0x17)};
    // Junk that receive refuses is dropped there, and whatever it accepts must still be taken by
    // handle_input without an error.
    for (const auto& j : junk) {
      auto input =
          RtcSession::receive(pair.now(), pair.offerer_address(), pair.answerer_address(), j);
      if (input) {
        EXPECT_TRUE(pair.answerer().handle_input(std::move(*input)));
      }
    }
  };
  inject();
  ASSERT_TRUE(pair.run_until([&] { return pair.channel_open(); }))
      << pair.answerer_events().error.value_or("");
  // Junk is sent again once the channel is open, so it cannot disturb an established session
  // either.
  inject();
  // One damaged record after the handshake: DTLS drops it, SCTP sends its data again.
  bool damaged = false;
  pair.filter = [&](bool to_answerer, Bytes& bytes) {
    // 23 is the first byte of DTLS application data records. The first such record sent to the
    // answerer gets a byte near its end flipped, so it fails its integrity check.
    if (to_answerer && !damaged && bytes[0] == 23) {
      bytes[bytes.size() - 3] ^= 0x5a;
      damaged = true;
    }
    return true;
  };
  ASSERT_TRUE(pair.offerer().write_text(id, "one"));
  ASSERT_TRUE(pair.offerer().write_text(id, "two"));
  ASSERT_TRUE(pair.run_until([&] { return pair.answerer_events().texts().size() == 2; }));
  EXPECT_TRUE(damaged);
  // Both texts arrive in order and no error is raised, so the lost record cost only a resend.
  EXPECT_EQ(pair.answerer_events().texts(), (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(pair.answerer_events().error);
}

TEST(RtcSession, ReceivedDatagramsAreClassified) {
  platform::SocketAddress a{platform::IpAddress::v4(10, 0, 0, 1), 1};
  // Datagrams are classified by their first byte: 0x17 falls in the DTLS range and 0x80 in the RTP
  // range. Empty, 2001-byte, malformed STUN and first-byte-100 datagrams are refused.
  EXPECT_FALSE(RtcSession::receive(0, a, a, {}));
  EXPECT_FALSE(RtcSession::receive(0, a, a, Bytes(2001, 0x17)));
  EXPECT_FALSE(RtcSession::receive(0, a, a, Bytes{0x00, 0x01, 0x00, 0x00}));  // bad STUN
  EXPECT_FALSE(RtcSession::receive(0, a, a, Bytes{0x40 + 60}));               // 100: unknown
  EXPECT_EQ(RtcSession::receive(0, a, a, Bytes{0x17, 0xfe, 0xfd})->kind, RtcReceive::Kind::Dtls);
  EXPECT_EQ(RtcSession::receive(0, a, a, Bytes{0x80, 0x00})->kind, RtcReceive::Kind::Rtp);
}

TEST(RtcSession, IceBecomesDisconnectedWhenTheTabletIsGone) {
  RtcPair pair;
  pair.offerer().open_channel("mercavo");
  ASSERT_TRUE(pair.run_until([&] { return pair.channel_open(); }));
  pair.offerer_alive = false;
  // With the offerer silent for 31000 ms, unanswered consent checks must leave the answerer
  // Disconnected.
  pair.run_for(31000, 500);
  EXPECT_EQ(pair.answerer_events().last_ice(), IceState::Disconnected);
}

TEST(RtcSession, HostCandidatesOnAddressesNobodyReaches) {
  struct Case {
    const char* ip;
    bool ok;
  };
  // Link-local, broadcast, multicast and unspecified addresses are refused with an error naming
  // the address, while private, loopback and global ones are accepted.
  const Case cases[] = {{"192.168.1.20", true},   {"127.0.0.1", true},        {"10.0.0.1", true},
                        {"169.254.10.20", false}, {"255.255.255.255", false}, {"224.0.0.1", false},
                        {"0.0.0.0", false},       {"ff02::1", false},         {"::", false},
                        {"2001:db8::5", true}};
  for (const auto& c : cases) {
    auto r = RtcSession::host_candidate({*platform::IpAddress::parse(c.ip), 5000}, "udp");
    EXPECT_EQ(r.has_value(), c.ok) << c.ip;
    if (!r) {
      EXPECT_EQ(r.error(), std::string("ICE bad candidate: invalid ip ") + c.ip);
    }
  }
}

}  // namespace
}  // namespace mercavo::rtc

namespace mercavo::rtc {
namespace {

TEST(RtcSession, DtlsFromAnAddressWithoutAnIceCheckIsIgnored) {
  testing::RtcPair pair;
  // A stranger's ClientHello, right after the answer.
  auto cert = *DtlsCertificate::generate();
  auto stranger = *DtlsEndpoint::create(cert, true, Bytes(32, 0));
  stranger->start();
  auto hello = stranger->poll_datagram();
  ASSERT_TRUE(hello);
  platform::SocketAddress from{platform::IpAddress::v4(10, 9, 0, 66), 4444};
  // The stranger's address never made an ICE check with the answerer.
  auto input = RtcSession::receive(pair.now(), from, pair.answerer_address(), *hello);
  ASSERT_TRUE(input);
  ASSERT_TRUE(pair.answerer().handle_input(std::move(*input)));
  // Drains outputs up to the next timer: no transmit may go to the stranger, so its handshake gets
  // no reply.
  for (int i = 0; i < 100; ++i) {
    auto out = pair.answerer().poll_output();
    ASSERT_TRUE(out);
    if (std::holds_alternative<RtcTimeout>(*out)) break;
    if (auto* t = std::get_if<RtcTransmit>(&*out)) {
      EXPECT_NE(t->destination, from);
    }
  }
  // The real peer still gets through.
  pair.offerer().open_channel("mercavo");
  // The stranger's hello must leave the real handshake unharmed.
  EXPECT_TRUE(pair.run_until([&] { return pair.channel_open(); }));
}

}  // namespace
}  // namespace mercavo::rtc
