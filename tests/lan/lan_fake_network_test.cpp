// The listener and session on scripted sockets and virtual time: the exact time limits of the
// challenge, and the accept loop when accepting fails.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "lan/lan_listener.hpp"
#include "lan/tablet_protocol.hpp"
#include "platform/fake/fake_network.hpp"
#include "platform/fake/fake_random.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/lan_listener_rig.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

const std::string kFakeNetworkSecret = "clave";
const std::string kRequest =
    "GET /tablet HTTP/1.1\r\nHost: caja\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

using testing::eventually;

// Runs the listener on its own thread; stopping it moves virtual time on until the accept
// wait in progress has ended.
class ListenerThread {
 public:
  ListenerThread(std::shared_ptr<LanShared> lan, LanListenerOptions options,
                 platform::VirtualClock& clock)
      : clock_(clock), thread_([this, lan, options](std::stop_token stop) {
          run_lan_listener(lan, options, stop);
          ended_ = true;
        }) {}
  ~ListenerThread() {
    thread_.request_stop();
    while (!ended_) {
      clock_.advance(200ms);
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  platform::VirtualClock& clock_;
  std::atomic<bool> ended_{false};
  std::jthread thread_;
};

// A masked client text frame.
std::string client_frame(std::string_view text) {
  std::string f;
  f.push_back(static_cast<char>(0x81));
  if (text.size() < 126) {
    f.push_back(static_cast<char>(0x80 | text.size()));
  } else {
    f.push_back(static_cast<char>(0x80 | 126));
    f.push_back(static_cast<char>(text.size() >> 8));
    f.push_back(static_cast<char>(text.size() & 0xff));
  }
  f.append("\0\0\0\0", 4);  // a zero mask leaves the payload as it is
  f.append(text);
  return f;
}

struct SessionRig {
  platform::VirtualClock clock;
  platform::FakeNetwork network{clock};
  platform::FakeRandom random;
  std::shared_ptr<LanShared> lan = std::make_shared<LanShared>(std::vector<std::string>{}, clock);
  std::shared_ptr<platform::FakeStream> stream;
  std::mutex done_mutex;
  std::optional<std::expected<void, std::string>> outcome;
  std::jthread thread;

  SessionRig() {
    set_lan_secret(*lan, kFakeNetworkSecret);
    stream = network.connect("192.168.1.23");
    auto listener = network.listen_tcp("0.0.0.0", 1, 1);
    auto socket = std::move((*listener)->accept(0ms).value());
    thread = std::jthread([this, s = std::move(socket)]() mutable {
      auto r = serve_lan_websocket(lan, std::move(s), 1, random);
      std::lock_guard lock(done_mutex);
      outcome = std::move(r);
    });
  }
  bool done() {
    std::lock_guard lock(done_mutex);
    return outcome.has_value();
  }
  // Waits until the session has taken everything sent and waits on the clock for more: its
  // read's time runs from the moment that wait begins, so a step taken before would be lost.
  void wait_for_read() {
    ASSERT_TRUE(eventually([&] { return stream->input_taken() && clock.sleepers() >= 1; }));
  }
  // The hello's nonce once it was written.
  std::string nonce() {
    std::string out;
    EXPECT_TRUE(eventually([&] {
      out += stream->take_output();
      return out.find("\"hello\"") != std::string::npos;
    }));
    std::size_t at = out.find("{\"nonce\"");
    return nlohmann::json::parse(out.substr(at))["nonce"].get<std::string>();
  }
  std::string auth(const std::string& nonce) {
    return client_frame(fmt::format(R"({{"cnonce":"{}","mac":"{}"}})", std::string(32, 'a'),
                                    hmac_sha256_hex(kFakeNetworkSecret, nonce)));
  }
};

TEST(LanSessionTime, AnswerAt4900MsIsAcceptedAndAt5200MsIsLate) {
  {
    SessionRig rig;
    rig.stream->send(kRequest);
    std::string nonce = rig.nonce();
    rig.wait_for_read();
    rig.clock.advance(4900ms);
    rig.stream->send(rig.auth(nonce));
    EXPECT_TRUE(eventually([&] { return rig.lan->clients.load() == 1; }));
    rig.wait_for_read();
    set_lan_secret(*rig.lan, std::nullopt);
    rig.clock.advance(25ms);
    ASSERT_TRUE(eventually([&] { return rig.done(); }));
    EXPECT_TRUE(rig.outcome->has_value());
  }
  {
    SessionRig rig;
    rig.stream->send(kRequest);
    std::string nonce = rig.nonce();
    rig.wait_for_read();
    rig.clock.advance(5200ms);
    ASSERT_TRUE(eventually([&] { return rig.done(); }));
    EXPECT_EQ(rig.outcome->error(), "sin respuesta al reto: tiempo de espera agotado");
  }
}

TEST(LanSessionTime, LateHelloStillWaitsOneHundredMilliseconds) {
  SessionRig rig;
  // The request's head arrives in two parts, the second 4.95 s after the connection.
  rig.stream->send(kRequest.substr(0, 20));
  ASSERT_TRUE(rig.clock.wait_for_sleepers(1));
  rig.clock.advance(4950ms);
  rig.stream->send(kRequest.substr(20));
  std::string nonce = rig.nonce();
  rig.wait_for_read();
  rig.clock.advance(90ms);  // past the 5 s, within the least wait
  rig.stream->send(rig.auth(nonce));
  EXPECT_TRUE(eventually([&] { return rig.lan->clients.load() == 1; }));
  rig.stream->close_client();
  ASSERT_TRUE(eventually([&] { return rig.done(); }));
  EXPECT_TRUE(rig.outcome->has_value());
  EXPECT_EQ(rig.lan->clients.load(), 0u);
  EXPECT_EQ(take_lan_status(*rig.lan).last_client, "192.168.1.23 \u00b7 00:00:05");
}

// The 5 s count from the connection's start for the whole answer: one trickled a byte at a time,
// each well within any per-read wait, is cut when the total runs out.
TEST(LanSessionTime, TrickledAnswerIsCutAtTheTotalDeadline) {
  SessionRig rig;
  rig.stream->send(kRequest);
  const std::string answer = rig.auth(rig.nonce());
  std::size_t sent = 0;
  for (; sent < answer.size() && rig.clock.steady_ms() < 4900; ++sent) {
    rig.stream->send(answer.substr(sent, 1));
    rig.wait_for_read();
    rig.clock.advance(100ms);
  }
  ASSERT_LT(sent, answer.size());  // the answer is still unfinished at 4.9 s
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(rig.done());
  rig.stream->send(answer.substr(sent, 1));
  rig.wait_for_read();
  rig.clock.advance(101ms);
  ASSERT_TRUE(eventually([&] { return rig.done(); }));
  EXPECT_EQ(rig.outcome->error(), "sin respuesta al reto: tiempo de espera agotado");
  EXPECT_EQ(rig.lan->clients.load(), 0u);
}

// A handshake that took most of the 5 s leaves the answer what is left of them (never less than
// the least wait), not a second full 5 s.
TEST(LanSessionTime, SlowHandshakeLeavesTheAnswerOnlyWhatIsLeft) {
  SessionRig rig;
  rig.stream->send(kRequest.substr(0, 20));
  ASSERT_TRUE(rig.clock.wait_for_sleepers(1));
  rig.clock.advance(4950ms);
  rig.stream->send(kRequest.substr(20));
  (void)rig.nonce();
  rig.wait_for_read();
  rig.clock.advance(90ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(rig.done());  // the least wait of 100 ms runs from the hello at 4.95 s
  rig.clock.advance(20ms);
  ASSERT_TRUE(eventually([&] { return rig.done(); }));
  EXPECT_EQ(rig.outcome->error(), "sin respuesta al reto: tiempo de espera agotado");
}

TEST(LanSessionTime, SilentClientEndsAtTheHandshakeLimit) {
  SessionRig rig;
  ASSERT_TRUE(rig.clock.wait_for_sleepers(1));
  rig.clock.advance(4999ms);
  EXPECT_FALSE(rig.done());
  rig.clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return rig.done(); }));
  EXPECT_EQ(rig.outcome->error(), "handshake: tiempo de espera agotado");
}

TEST(LanSessionTime, WriteFailureWhileStreamingEndsWithItsText) {
  SessionRig rig;
  rig.stream->send(kRequest);
  rig.stream->send(rig.auth(rig.nonce()));
  ASSERT_TRUE(eventually([&] { return rig.lan->clients.load() == 1; }));
  rig.wait_for_read();
  rig.stream->fail_writes("Broken pipe (os error 32)");
  {
    std::lock_guard lock(rig.lan->latest_state_mutex);
    rig.lan->latest_state = {3, JsonValue::object()};
  }
  rig.clock.advance(25ms);
  ASSERT_TRUE(eventually([&] { return rig.done(); }));
  EXPECT_EQ(rig.outcome->error(), "Broken pipe (os error 32)");
  EXPECT_EQ(rig.lan->clients.load(), 0u);
}

// Accept failing because descriptors ran out: the listener pauses between attempts instead of
// spinning, and serves again once accepting works.
TEST(LanListenerAccept, ExhaustedDescriptorsMakeTheLoopPauseNotSpin) {
  platform::VirtualClock clock;
  platform::FakeNetwork network(clock);
  platform::FakeRandom random;
  auto lan = std::make_shared<LanShared>(std::vector<std::string>{}, clock);
  network.fail_accepts(1000, /*exhausted=*/true);
  LanListenerOptions options;
  options.network = &network;
  options.random = &random;
  ListenerThread listener(lan, options, clock);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  std::this_thread::sleep_for(50ms);     // real time passes; virtual time does not
  EXPECT_EQ(network.accept_calls(), 1);  // paused on the clock, not accepting again and again
  for (int i = 0; i < 10; ++i) {
    // Time moves only once the listener is paused again: a step taken while it is between
    // the failed accept and its pause would be lost to it.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(100ms);
    ASSERT_TRUE(eventually([&] { return network.accept_calls() == i + 2; }));
  }
  EXPECT_EQ(network.accept_calls(), 11);  // one attempt per pause
  network.fail_accepts(0, true);
  auto stream = network.connect("10.0.0.9");
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(100ms);
  EXPECT_TRUE(eventually([&] { return lan->open_connections.load() == 1; }));
  stream->close_client();
  EXPECT_TRUE(eventually([&] { return lan->open_connections.load() == 0; }));
}

// Each failed accept pauses for its own length, on the clock: 100 ms when descriptors ran out,
// 5 ms for any other failure; neither kind makes the loop spin.
TEST(LanListenerAccept, EachFailurePausesForItsOwnLength) {
  const struct {
    bool exhausted;
    std::chrono::milliseconds pause;
  } cases[] = {{true, 100ms}, {false, 5ms}};
  for (const auto& c : cases) {
    platform::VirtualClock clock;
    platform::FakeNetwork network(clock);
    platform::FakeRandom random;
    auto lan = std::make_shared<LanShared>(std::vector<std::string>{}, clock);
    network.fail_accepts(1000, c.exhausted);
    LanListenerOptions options;
    options.network = &network;
    options.random = &random;
    ListenerThread listener(lan, options, clock);
    for (int attempt = 1; attempt <= 3; ++attempt) {
      ASSERT_TRUE(eventually([&] { return network.accept_calls() == attempt; })) << c.exhausted;
      ASSERT_TRUE(clock.wait_for_sleepers(1));
      clock.advance(c.pause - 1ms);
      std::this_thread::sleep_for(20ms);  // real time passes; the pause has not run out
      EXPECT_EQ(network.accept_calls(), attempt) << c.exhausted;
      clock.advance(1ms);
    }
  }
}

TEST(LanListenerAccept, TriesEachPortOfTheRangeInOrder) {
  platform::VirtualClock clock;
  platform::FakeNetwork network(clock);
  network.set_busy_ports({47830, 47831});
  auto lan = std::make_shared<LanShared>(std::vector<std::string>{}, clock);
  LanListenerOptions options;
  options.network = &network;
  {
    ListenerThread listener(lan, options, clock);
    ASSERT_TRUE(eventually([&] { return take_lan_status(*lan).port.has_value(); }));
    EXPECT_EQ(take_lan_status(*lan).port, 47832);
    EXPECT_EQ(network.bind_attempts(), (std::vector<std::uint16_t>{47830, 47831, 47832}));
  }

  std::set<std::uint16_t> all;
  for (std::uint16_t p = 47830; p <= 47839; ++p) all.insert(p);
  network.set_busy_ports(all);
  auto none = std::make_shared<LanShared>(std::vector<std::string>{}, clock);
  run_lan_listener(none, options);  // returns: no port
  LanStatus status = take_lan_status(*none);
  EXPECT_FALSE(status.port);
  EXPECT_EQ(status.error, "Los puertos 47830 a 47839 están ocupados");
}

}  // namespace
}  // namespace mercavo
