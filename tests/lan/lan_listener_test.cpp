// The LAN listener and its WebSocket sessions over real loopback TCP, with a hand-made client.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <thread>
#include <vector>

#include "lan/tablet_protocol.hpp"
#include "support_files/lan_listener_rig.hpp"
#include "support_files/lan_raw_client.hpp"

namespace mercavo {
namespace {

using testing::eventually;
using testing::ListenerRig;
using testing::RawClient;
using namespace std::chrono_literals;

// Secret handed to the listener through set_lan_secret and used by the client to answer the
// hello's nonce; any other key fails the challenge.
const std::string kListenerSecret = "clave-lan-compartida";

// Sockets the listener holds open, pending or authenticated alike; tests wait for zero to know
// every session has let its connection go.
std::size_t open_connections(ListenerRig& rig) {
  return rig.lan->open_connections.load();
}

// One paired tablet from start to end: the state published before it connected comes first after
// authentication, a later one follows, silence brings a ping, and clearing the secret closes the
// socket.
TEST(LanListener, TabletWithTheSecretReceivesStatesAndPingsUntilUnpaired) {
  ListenerRig rig;
  ASSERT_NE(rig.port, 0);
  set_lan_secret(*rig.lan, kListenerSecret);
  // Set beforehand so the last check shows that unpairing leaves this error in place.
  set_lan_error(*rig.lan, "WebRTC: sin IP privada");
  rig.publish(7, testing::sale_state("T-7", 700));

  RawClient client(rig.port);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(client.authenticate(kListenerSecret));
  auto first = client.read_text();
  ASSERT_TRUE(first);
  // Exact text, with the keys in alphabetical order.
  EXPECT_EQ(*first, R"({"items":[],"items_complete":true,"seq":7,"status":"selling","t":"state",)"
                    R"("ticket_ref":"T-7","total_cents":700})");
  EXPECT_TRUE(eventually([&] { return rig.lan->clients.load() == 1; }));
  LanStatus status = take_lan_status(*rig.lan);
  ASSERT_TRUE(status.last_client);
  EXPECT_TRUE(status.last_client->starts_with("127.0.0.1 \u00b7 ")) << *status.last_client;
  EXPECT_EQ(status.last_direct_ago_s, 0);

  rig.publish(8, testing::sale_state("T-8", 800));
  auto second = client.read_text(1s);
  ASSERT_TRUE(second);
  EXPECT_NE(second->find(R"("seq":8)"), std::string::npos);

  // A silent tablet gets pings; messages it sends after ok (even 5000 bytes) are dropped.
  ASSERT_TRUE(client.send_text(std::string(5000, 'x')));
  // During the challenge 5000 bytes would be refused as too large; here they neither close the
  // connection nor bring a reply, so the next text is the ping.
  auto ping = client.read_text(2s);
  ASSERT_TRUE(ping);
  EXPECT_EQ(*ping, kPingMessage);

  set_lan_secret(*rig.lan, std::nullopt);
  EXPECT_TRUE(client.wait_closed(1s));
  EXPECT_TRUE(eventually([&] { return open_connections(rig) == 0; }));
  EXPECT_EQ(rig.lan->clients.load(), 0u);
  EXPECT_EQ(rig.error(), "WebRTC: sin IP privada");  // ending by unpairing is no error
}

// Each case fails the challenge another way after a good handshake; the listener records the text
// as its error, after the peer's address and a colon.
TEST(LanListener, RefusedAnswersTable) {
  struct Case {
    const char* name;
    std::function<void(RawClient&)> act;
    std::string error;  // after "127.0.0.1: "
  };
  const Case cases[] = {
      {"wrong secret", [](RawClient& c) { c.authenticate("otra-clave"); },
       "reto incorrecto (no es la tablet vinculada)"},
      {"ping in place of the answer",
       [](RawClient& c) {
         // The hello is read first, so the next frame is the first message after it and is judged
         // as the answer.
         c.read_text();
         // Opcode 0x9 is a ping; taken as the answer it carries no valid MAC, so it reads as a
         // wrong key.
         c.send_frame(0x9, "hola");
       },
       "reto incorrecto (no es la tablet vinculada)"},
      {"unmasked answer",
       [](RawClient& c) {
         c.read_text();
         // Client frames must be masked under WebSocket; this fault is reported as such, not as a
         // wrong answer.
         c.send_frame(0x1, R"({"mac":"x"})", /*masked=*/false);
       },
       "sin respuesta al reto: trama del cliente sin máscara"},
      {"answer of 5000 bytes",
       [](RawClient& c) {
         c.read_text();
         c.send_text(std::string(5000, 'a'));
       },
       "sin respuesta al reto: trama demasiado grande (5000 bytes; límite 4096)"},
      {"fragments above 4096 bytes in all",
       [](RawClient& c) {
         c.read_text();
         // Each 3000-byte fragment fits the frame limit, but the 6000 bytes together break the
         // message limit instead.
         c.send_frame(0x1, std::string(3000, 'a'), true, false);
         c.send_frame(0x0, std::string(3000, 'a'), true, true);
       },
       "sin respuesta al reto: mensaje demasiado grande (más de 4096 bytes)"},
      {"closed before answering",
       [](RawClient& c) {
         c.read_text();
         c.close_now();
       },
       "sin respuesta al reto: la conexión se cerró"},
      {"silent after hello", [](RawClient& c) { c.read_text(); },
       "sin respuesta al reto: tiempo de espera agotado"},
  };
  ListenerRig rig;
  set_lan_secret(*rig.lan, kListenerSecret);
  for (const Case& c : cases) {
    // Cleared each round so the wait below is met only by this case's error.
    set_lan_error(*rig.lan, "");
    {
      RawClient client(rig.port);
      ASSERT_TRUE(client.handshake()) << c.name;
      c.act(client);
      // Waits up to 3 s; the silent case needs the rig's challenge limit to run out sooner.
      EXPECT_TRUE(eventually([&] { return rig.error() != ""; }, 3s)) << c.name;
    }
    EXPECT_EQ(rig.error(), "127.0.0.1: " + c.error) << c.name;
    EXPECT_TRUE(eventually([&] { return open_connections(rig) == 0; })) << c.name;
  }
  EXPECT_EQ(rig.lan->clients.load(), 0u);
  // No case passed the challenge, so none became a client or was noted as the last one.
  EXPECT_FALSE(take_lan_status(*rig.lan).last_client);
}

// A ping between the fragments of the answer is read as the answer and fails; the same answer in
// two fragments alone passes.
TEST(LanListener, FragmentedAnswerWithinTheLimitIsAccepted) {
  ListenerRig rig;
  set_lan_secret(*rig.lan, kListenerSecret);
  RawClient client(rig.port);
  ASSERT_TRUE(client.handshake());
  auto hello = nlohmann::json::parse(client.read_text().value());
  nlohmann::json auth = {
      {"mac", hmac_sha256_hex(kListenerSecret, hello["nonce"].get<std::string>())},
      {"cnonce", std::string(32, 'C')}};
  std::string text = auth.dump();
  // The last two arguments mask the frame and set FIN: opcode 0x1 with FIN clear opens a
  // fragmented text message, and 0x0 with FIN set ends it.
  ASSERT_TRUE(client.send_frame(0x1, text.substr(0, 10), true, false));
  ASSERT_TRUE(client.send_frame(0x9, "en medio"));  // a control frame between fragments
  ASSERT_TRUE(client.send_frame(0x0, text.substr(10), true, true));
  auto pong = client.read_frame();
  ASSERT_TRUE(pong);
  // Opcode 0xA is the pong, carrying the ping's payload, sent even though the session then fails.
  EXPECT_EQ(pong->opcode, 0xA);
  EXPECT_EQ(pong->payload, "en medio");
  // The ping was the first message after hello, so it was taken as the answer and failed.
  EXPECT_TRUE(client.wait_closed(2s));
  EXPECT_TRUE(eventually([&] { return rig.error().has_value(); }));
  EXPECT_EQ(rig.error(), "127.0.0.1: reto incorrecto (no es la tablet vinculada)");

  RawClient second(rig.port);
  ASSERT_TRUE(second.handshake());
  // A new connection brings a new nonce, so the MAC is computed again while the cnonce stays.
  hello = nlohmann::json::parse(second.read_text().value());
  auth["mac"] = hmac_sha256_hex(kListenerSecret, hello["nonce"].get<std::string>());
  text = auth.dump();
  ASSERT_TRUE(second.send_frame(0x1, text.substr(0, 10), true, false));
  ASSERT_TRUE(second.send_frame(0x0, text.substr(10), true, true));
  auto ok = second.read_text();
  ASSERT_TRUE(ok);
  // The ok reply depends on both the secret and the client's cnonce.
  EXPECT_EQ(*ok, ok_message(server_proof(kListenerSecret, std::string(32, 'C'))));
}

// Each case sends raw bytes in place of a valid opening request; the error names the check that
// refused it, after the peer's address.
TEST(LanListener, HandshakeFaultsTable) {
  struct Case {
    const char* name;
    std::string request;
    std::string error;
  };
  // In "version 8" the Connection header lists two tokens and Upgrade is capitalized, yet only the
  // version is refused; "huge head" never ends its headers and is cut for its length; "nothing
  // sent" runs out the handshake time.
  const Case cases[] = {
      {"not a GET", "POST / HTTP/1.1\r\n\r\n", "handshake: la solicitud no es un GET de HTTP/1.1"},
      {"no upgrade",
       "GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "handshake: falta Upgrade: websocket"},
      {"version 8",
       "GET / HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\n"
       "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "handshake: falta Sec-WebSocket-Version: 13"},
      {"huge head", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'),
       "handshake: la solicitud de apertura es demasiado larga"},
      {"nothing sent", "", "handshake: tiempo de espera agotado"},
  };
  ListenerRig rig;
  set_lan_secret(*rig.lan, kListenerSecret);
  for (const Case& c : cases) {
    set_lan_error(*rig.lan, "");
    // Declared inside the loop, so each case's connection closes before the next one opens.
    RawClient client(rig.port);
    client.send_bytes(c.request);
    EXPECT_TRUE(eventually([&] { return rig.error() != ""; }, 3s)) << c.name;
    EXPECT_EQ(rig.error(), "127.0.0.1: " + c.error) << c.name;
  }
}

// The time limit counts from the connection's start: a client that sends its request one byte
// at a time, each within any per-read time-out, is cut when the total runs out.
TEST(LanListener, TrickledHandshakeIsCutAtTheTotalDeadline) {
  ListenerRig rig;
  set_lan_secret(*rig.lan, kListenerSecret);
  RawClient client(rig.port);
  const std::string request =
      "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  auto start = std::chrono::steady_clock::now();
  for (char c : request) {
    if (!client.send_bytes(std::string(1, c))) break;
    // Stops sending once the listener has given up, so the loop ends near the limit.
    if (rig.error().has_value()) break;
    std::this_thread::sleep_for(20ms);  // the client's own pace, well below any per-read limit
  }
  ASSERT_TRUE(eventually([&] { return rig.error().has_value(); }, 3s));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(rig.error(), "127.0.0.1: handshake: tiempo de espera agotado");
  EXPECT_LT(took, 1500ms);  // the 600 ms limit and a little, not ~20 ms per byte of 150 bytes
}

// With no secret or an empty one the handshake completes, no hello follows and the session ends.
TEST(LanListener, NoSecretEndsAfterTheHandshakeWithoutHello) {
  // An empty secret from the backend is none: a tablet answering with an empty key gets no
  // further than one without any.
  for (const std::optional<std::string>& secret :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ListenerRig rig;
    set_lan_secret(*rig.lan, secret);
    RawClient client(rig.port);
    ASSERT_TRUE(client.handshake());
    EXPECT_FALSE(client.authenticate(""));
    EXPECT_TRUE(client.wait_closed(2s));
    EXPECT_TRUE(eventually([&] { return rig.error().has_value(); }));
    EXPECT_EQ(rig.error(), "127.0.0.1: sin vínculo");
    EXPECT_EQ(rig.lan->clients.load(), 0u);
  }
}

// With the full challenge limit: no connection here should end by running out of time, however
// busy the machine.
ListenerRig patient_rig() {
  LanListenerOptions options;
  options.timings = testing::quick_timings();
  // Only the challenge limit changes; the other quick timings stay as they are.
  options.timings.challenge_limit = 5s;
  return ListenerRig(options, /*quick=*/false);
}

// Three connections per address: a fourth from it is closed, while other addresses and a freed
// place still get in.
TEST(LanListener, ThreeConnectionsPerAddressAndIdsNeverReused) {
  ListenerRig rig = patient_rig();
  set_lan_secret(*rig.lan, kListenerSecret);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) {
    // The second argument is the client's source address; any 127.x.x.x address is loopback, so
    // tests can keep their peers apart.
    clients.push_back(std::make_unique<RawClient>(rig.port, "127.0.0.50"));
    ASSERT_TRUE(clients.back()->handshake());
  }
  EXPECT_TRUE(eventually([&] { return open_connections(rig) == 3; }));
  RawClient fourth(rig.port, "127.0.0.50");
  EXPECT_TRUE(fourth.wait_closed(2s));  // closed at once, before any handshake answer
  {
    std::lock_guard lock(rig.lan->peer_counts_mutex);
    // Still 3: the refused fourth connection was never counted.
    EXPECT_EQ(rig.lan->peer_counts["127.0.0.50"], 3u);
  }
  RawClient other(rig.port, "127.0.0.51");
  EXPECT_TRUE(other.handshake());

  clients[0]->close_now();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(rig.lan->peer_counts_mutex);
    return rig.lan->peer_counts["127.0.0.50"] == 2;
  }));
  RawClient again(rig.port, "127.0.0.50");
  EXPECT_TRUE(again.handshake());
  EXPECT_EQ(rig.lan->next_connection_id.load(), 6u);  // ids 1..5 given, the refused one none
}

// Twelve open connections are the limit: a new one gets in by cutting one still waiting on its
// challenge, and is refused when all of them have passed it.
TEST(LanListener, ThirteenthConnectionEvictsTheOnePendingOrIsRefused) {
  ListenerRig rig = patient_rig();
  set_lan_secret(*rig.lan, kListenerSecret);
  rig.lan->peer_counts.clear();
  std::vector<std::unique_ptr<RawClient>> tablets;
  for (int i = 0; i < 11; ++i) {
    // A separate address for each keeps the per-address limit of three out of the way.
    tablets.push_back(std::make_unique<RawClient>(rig.port, fmt::format("127.0.1.{}", i + 1)));
    ASSERT_TRUE(tablets.back()->handshake());
    ASSERT_TRUE(tablets.back()->authenticate(kListenerSecret));
  }
  auto pending = std::make_unique<RawClient>(rig.port, "127.0.2.1");
  ASSERT_TRUE(pending->handshake());
  ASSERT_TRUE(pending->read_text());  // hello: waiting for its answer
  EXPECT_TRUE(eventually([&] { return open_connections(rig) == 12; }));

  RawClient thirteenth(rig.port, "127.0.2.2");
  ASSERT_TRUE(thirteenth.handshake());    // admitted
  EXPECT_TRUE(pending->wait_closed(2s));  // and the pending one was cut
  ASSERT_TRUE(thirteenth.authenticate(kListenerSecret));
  EXPECT_TRUE(eventually([&] { return open_connections(rig) == 12; }));
  EXPECT_TRUE(eventually([&] { return rig.lan->clients.load() == 12; }))  // no longer pending
      << rig.error().value_or("");

  RawClient fourteenth(rig.port, "127.0.2.3");  // 12 open, all past the challenge
  EXPECT_TRUE(fourteenth.wait_closed(2s));
  EXPECT_EQ(rig.lan->clients.load(), 12u);
}

// With the first two ports of a range held, the listener binds the third; with a range of only
// those two it binds none and names the range.
TEST(LanListener, BindsTheFirstFreePortOrReportsTheRangeTaken) {
  // Three free ports in a row; the first two are then taken by listeners of our own.
  auto& net = platform::system_network();
  std::uint16_t first = 0;
  std::unique_ptr<platform::TcpListener> a, b;
  for (int attempt = 0; attempt < 20 && first == 0; ++attempt) {
    std::uint16_t candidate = testing::free_tcp_port();
    // Ports above 65000 are skipped so candidate + 2 still fits in 16 bits.
    if (candidate > 65000) continue;
    // This listener only proves candidate + 2 free and is released at the end of the loop body,
    // leaving that port for the rig.
    auto third = net.listen_tcp("0.0.0.0", static_cast<std::uint16_t>(candidate + 2), 1);
    auto one = net.listen_tcp("0.0.0.0", candidate, 1);
    auto two = net.listen_tcp("0.0.0.0", static_cast<std::uint16_t>(candidate + 1), 1);
    if (third && one && two) {
      first = candidate;
      a = std::move(*one);
      b = std::move(*two);
    }
  }
  ASSERT_NE(first, 0) << "no three free ports in a row";
  LanListenerOptions options;
  options.first_port = first;
  options.port_count = 3;
  {
    ListenerRig rig(options);
    EXPECT_EQ(rig.port, first + 2);
    EXPECT_EQ(take_lan_status(*rig.lan).port, first + 2);
  }
  options.port_count = 2;
  ListenerRig taken(options);
  // Port 0: the rig got no port bound.
  EXPECT_EQ(taken.port, 0);
  LanStatus status = take_lan_status(*taken.lan);
  EXPECT_FALSE(status.port);
  EXPECT_EQ(status.error, fmt::format("Los puertos {} a {} están ocupados", first, first + 1));
}

}  // namespace
}  // namespace mercavo
