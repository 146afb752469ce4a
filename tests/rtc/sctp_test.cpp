/*
 * Drives two in-memory SCTP associations against each other with no sockets. SctpPair::run moves
 * each side's outgoing packets into the other's handle_packet and collects both sides' events,
 * until a condition holds or five real seconds pass. The tests connect both ends, then check
 * several things: delivery with stream and ppid, a large message arriving whole, stream resets,
 * four pairs running on their own threads at once, and that malformed packets leave an established
 * association working.
 */
#include <thread>

#include <gtest/gtest.h>

#include "rtc/sctp.hpp"

namespace mercavo::rtc {
namespace {

struct SctpPair {
  // Both ends are created with the same port pair, 5000 and 5000. Packets reach the other end only
  // through run, so nothing here is bound to a socket.
  std::unique_ptr<SctpAssociation> a = *SctpAssociation::create(5000, 5000);
  std::unique_ptr<SctpAssociation> b = *SctpAssociation::create(5000, 5000);
  std::vector<SctpEvent> a_events, b_events;

  // Moves packets until `done` or a real-time limit (usrsctp runs its timers on its own thread).
  bool run(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      // any records whether a packet crossed in this round. Only an idle round sleeps 1 ms, so a
      // handshake in progress is not slowed, while an idle wait still leaves time for usrsctp's
      // timer thread.
      bool any = false;
      while (auto p = a->poll_packet()) b->handle_packet(*p), any = true;
      while (auto p = b->poll_packet()) a->handle_packet(*p), any = true;
      while (auto e = a->poll_event()) a_events.push_back(std::move(*e));
      while (auto e = b->poll_event()) b_events.push_back(std::move(*e));
      // done is checked after both event queues are drained, so a condition on a_events or
      // b_events sees everything delivered this round.
      if (done()) return true;
      if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST(Sctp, AssociationCarriesMessagesAndStreamResets) {
  SctpPair pair;
  // Both ends initiate. The association comes up only once run has exchanged the handshake packets
  // between them.
  ASSERT_TRUE(pair.a->connect());
  ASSERT_TRUE(pair.b->connect());
  ASSERT_TRUE(pair.run([&] { return pair.a->connected() && pair.b->connected(); }));
  // 100 KiB is 102400 bytes of 'x'. b must deliver it as a single SctpMessage equal byte for byte.
  Bytes big(100 * 1024, 'x');  // several packets, reassembled
  ASSERT_TRUE(pair.a->send(3, 51, as_bytes("hola")));
  ASSERT_TRUE(pair.a->send(3, 53, big));
  // Rebuilds the list of received messages from b_events on every call, skipping other event
  // kinds, so it serves both as run's condition and for the checks after it.
  auto messages = [&] {
    std::vector<SctpMessage> out;
    for (auto& e : pair.b_events)
      if (auto* m = std::get_if<SctpMessage>(&e)) out.push_back(*m);
    return out;
  };
  // Order matters below: "hola" was sent first on the same stream 3 and is expected as the first
  // message.
  ASSERT_TRUE(pair.run([&] { return messages().size() == 2; }));
  EXPECT_EQ(messages()[0].stream, 3);
  EXPECT_EQ(messages()[0].ppid, 51u);
  EXPECT_EQ(as_text(messages()[0].data), "hola");
  EXPECT_EQ(messages()[1].data, big);

  // Resetting stream 3 on a must surface on b as an SctpStreamsReset naming exactly stream 3. The
  // lambda decides on the first reset event it finds, so a first event listing other streams fails
  // the wait.
  pair.a->reset_stream(3);
  ASSERT_TRUE(pair.run([&] {
    for (auto& e : pair.b_events)
      if (auto* r = std::get_if<SctpStreamsReset>(&e))
        return r->streams == std::vector<std::uint16_t>{3};
    return false;
  }));
}

TEST(Sctp, ManyAssociationsLiveSideBySide) {
  std::vector<std::unique_ptr<SctpPair>> pairs;
  // Each pair is held by unique_ptr, so its address stays fixed while the threads hold raw
  // pointers to it.
  for (int i = 0; i < 4; ++i) pairs.push_back(std::make_unique<SctpPair>());
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // Each thread runs only its own pair. ok counts the pairs that connected and delivered b's
  // one-byte message to a, so any failing pair leaves ok below 4.
  for (auto& p : pairs)
    threads.emplace_back([&ok, pair = p.get()] {
      (void)pair->a->connect();
      (void)pair->b->connect();
      if (!pair->run([&] { return pair->a->connected() && pair->b->connected(); })) return;
      (void)pair->b->send(1, 51, as_bytes("x"));
      if (pair->run([&] {
            for (auto& e : pair->a_events)
              if (std::holds_alternative<SctpMessage>(e)) return true;
            return false;
          }))
        ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
}

TEST(Sctp, GarbagePacketsAreIgnored) {
  SctpPair pair;
  (void)pair.a->connect();
  (void)pair.b->connect();
  ASSERT_TRUE(pair.run([&] { return pair.a->connected() && pair.b->connected(); }));
  // Three malformed inputs: 12 bytes of 0xff, a 1500-byte packet of zeros and an empty packet.
  // Afterwards a must still receive b's message and still report connected.
  pair.a->handle_packet(Bytes(12, 0xff));
  pair.a->handle_packet(Bytes(1500, 0x00));
  pair.a->handle_packet({});
  ASSERT_TRUE(pair.b->send(0, 51, as_bytes("ok")));
  ASSERT_TRUE(pair.run([&] {
    for (auto& e : pair.a_events)
      if (std::holds_alternative<SctpMessage>(e)) return true;
    return false;
  }));
  EXPECT_TRUE(pair.a->connected());
}

}  // namespace
}  // namespace mercavo::rtc
