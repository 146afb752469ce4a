/*
 * Drives two DTLS endpoints against each other in memory. DtlsPair builds a client and a server,
 * each told the fingerprint it must see from the peer, and flow carries datagrams both ways until
 * neither side has anything left to send. The tests cover handshake and data, a fingerprint that
 * does not match, a lost flight resent after the retransmission time-out, junk records, and fresh
 * certificates. The client must call start before flow has anything to carry.
 */
#include <thread>

#include <gtest/gtest.h>

#include "rtc/dtls.hpp"
#include "rtc/sdp.hpp"

namespace mercavo::rtc {
namespace {

struct DtlsPair {
  std::shared_ptr<const DtlsCertificate> client_cert = *DtlsCertificate::generate();
  std::shared_ptr<const DtlsCertificate> server_cert = *DtlsCertificate::generate();
  std::unique_ptr<DtlsEndpoint> client;
  std::unique_ptr<DtlsEndpoint> server;
  std::function<bool(bool to_server, int index)> drop = [](bool, int) { return false; };
  int sent_to_server = 0;
  int sent_to_client = 0;

  explicit DtlsPair(bool wrong_client_fingerprint = false, unsigned timeout_ms = 400) {
    auto fp = [](const DtlsCertificate& c) { return *parse_fingerprint(c.fingerprint()); };
    Bytes expected_client = fp(*client_cert);
    // Flipping one bit of byte 5 makes the server expect a fingerprint the client's certificate
    // cannot have.
    if (wrong_client_fingerprint) expected_client[5] ^= 1;
    client = *DtlsEndpoint::create(client_cert, true, fp(*server_cert), timeout_ms);
    server = *DtlsEndpoint::create(server_cert, false, expected_client, timeout_ms);
  }

  // Runs at most 50 rounds, and a round with no datagram from either side ends it early. Each
  // datagram gets an index per direction, so drop can pick out exactly which one is lost.
  void flow() {
    for (int round = 0; round < 50; ++round) {
      bool any = false;
      while (auto d = client->poll_datagram()) {
        any = true;
        if (!drop(true, sent_to_server++)) server->handle_datagram(*d);
      }
      while (auto d = server->poll_datagram()) {
        any = true;
        if (!drop(false, sent_to_client++)) client->handle_datagram(*d);
      }
      if (!any) return;
    }
  }
};

TEST(Dtls, HandshakeAndDataBothWays) {
  DtlsPair pair;
  pair.client->start();
  pair.flow();
  ASSERT_EQ(pair.client->state(), DtlsState::Connected) << pair.client->error();
  ASSERT_EQ(pair.server->state(), DtlsState::Connected) << pair.server->error();
  ASSERT_TRUE(pair.client->send(as_bytes("sctp packet")));
  ASSERT_TRUE(pair.server->send(as_bytes("answer")));
  pair.flow();
  EXPECT_EQ(as_text(*pair.server->poll_data()), "sctp packet");
  EXPECT_EQ(as_text(*pair.client->poll_data()), "answer");
}

TEST(Dtls, PeerCertificateMustMatchTheAnnouncedFingerprint) {
  DtlsPair pair(/*wrong_client_fingerprint=*/true);
  pair.client->start();
  pair.flow();
  EXPECT_EQ(pair.server->state(), DtlsState::Failed);
  EXPECT_EQ(pair.server->error(), kFingerprintMismatch);
  EXPECT_NE(pair.client->state(), DtlsState::Connected);
}

TEST(Dtls, LostFlightIsSentAgainOnTimeOut) {
  // OpenSSL's retransmission timer runs on the system clock: a 20 ms first time-out keeps the
  // real wait short.
  DtlsPair pair(false, 20);
  pair.drop = [](bool to_server, int index) {
    // Index 0 towards the client is the server's first flight, so the client is left waiting in
    // Handshaking.
    return !to_server && index == 0;
  };  // server's flight
  pair.client->start();
  pair.flow();
  ASSERT_EQ(pair.client->state(), DtlsState::Handshaking);
  auto left = pair.client->timeout_ms();
  ASSERT_TRUE(left);
  EXPECT_LE(*left, 20);
  // Waits at most 200 times 5 ms, about one second of real time. handle_timeout runs only once
  // timeout_ms reports the deadline reached (zero or below), and flow then carries each resent
  // flight.
  for (int i = 0; i < 200 && pair.client->state() != DtlsState::Connected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (auto l = pair.client->timeout_ms(); l && *l <= 0) pair.client->handle_timeout();
    if (auto l = pair.server->timeout_ms(); l && *l <= 0) pair.server->handle_timeout();
    pair.flow();
  }
  EXPECT_EQ(pair.client->state(), DtlsState::Connected);
  EXPECT_EQ(pair.server->state(), DtlsState::Connected);
}

TEST(Dtls, GarbageRecordsAreDropped) {
  DtlsPair pair;
  pair.client->start();
  pair.flow();
  ASSERT_EQ(pair.server->state(), DtlsState::Connected);
  // 300 bytes of 0x17 look like application data records that cannot be decrypted, and the
  // three-byte datagram is a record header cut short. Neither may fail the connection.
  Bytes junk(300, 0x17);
  pair.server->handle_datagram(junk);
  pair.server->handle_datagram(Bytes{23, 0xfe, 0xfd});
  EXPECT_EQ(pair.server->state(), DtlsState::Connected);
  ASSERT_TRUE(pair.client->send(as_bytes("still here")));
  pair.flow();
  EXPECT_EQ(as_text(*pair.server->poll_data()), "still here");
}

TEST(Dtls, CertificatesAreFreshAndAnnouncedAsSha256) {
  auto a = *DtlsCertificate::generate();
  auto b = *DtlsCertificate::generate();
  EXPECT_NE(a->fingerprint(), b->fingerprint());
  // 32 bytes written as two hex digits each, with 31 colons between them, give 64 + 31 = 95
  // characters.
  EXPECT_EQ(a->fingerprint().size(), 32u * 3 - 1);
  EXPECT_TRUE(parse_fingerprint(a->fingerprint()));
}

}  // namespace
}  // namespace mercavo::rtc
