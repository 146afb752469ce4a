/*
 * Runs two ICE agents over a wire the test owns, with time kept as a plain counter. IceWire gives
 * each agent its host candidate and the other's credentials. flow parses every pending STUN
 * message and hands it to the other agent along with the sender's address. run advances the clock
 * to the next timer of either agent and fires both. Turning a_alive off drops all traffic, so
 * consent can be watched running out.
 */
#include <gtest/gtest.h>

#include "rtc/ice_agent.hpp"

namespace mercavo::rtc {
namespace {

// Two agents on a wire the test owns: the browser (controlling) and the connector (controlled).
struct IceWire {
  platform::SocketAddress a_address{platform::IpAddress::v4(10, 0, 0, 2), 50000};
  platform::SocketAddress b_address{platform::IpAddress::v4(10, 0, 0, 1), 40000};
  // The last argument is the tie-breaker: 7 against 3 settles a role conflict in a's favour.
  IceAgent a{true, {"aaaa", "aaaaaaaaaaaaaaaaaaaaaaaa"}, 7};
  IceAgent b{false, {"bbbb", "bbbbbbbbbbbbbbbbbbbbbbbb"}, 3};
  Millis now = 0;
  bool a_alive = true;
  int dropped_from_b = 0;

  IceWire(bool b_knows_a_candidate) {
    IceCandidate ca;
    ca.address = a_address;
    ca.priority = candidate_priority(CandidateType::Host);
    IceCandidate cb = ca;
    cb.address = b_address;
    a.set_local_candidate(ca);
    b.set_local_candidate(cb);
    a.set_remote_credentials({"bbbb", "bbbbbbbbbbbbbbbbbbbbbbbb"});
    b.set_remote_credentials({"aaaa", "aaaaaaaaaaaaaaaaaaaaaaaa"});
    a.add_remote_candidate(cb, now);
    // Without a's candidate, b can only learn a's address from the checks a sends it.
    if (b_knows_a_candidate) b.add_remote_candidate(ca, now);
  }

  void flow() {
    // Runs at most 100 rounds, and a round in which neither agent had anything to send ends the
    // exchange.
    for (int i = 0; i < 100; ++i) {
      bool any = false;
      while (auto t = a.poll_transmit()) {
        any = true;
        // a's queue is still drained while the peer is gone, so nothing piles up.
        if (!a_alive) continue;
        auto m = parse_stun(t->bytes);
        ASSERT_TRUE(m);
        b.handle_stun(now, a_address, t->bytes, *m);
      }
      while (auto t = b.poll_transmit()) {
        any = true;
        if (!a_alive) {
          ++dropped_from_b;
          continue;
        }
        auto m = parse_stun(t->bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(t->destination, a_address);
        a.handle_stun(now, b_address, t->bytes, *m);
      }
      if (!any) return;
    }
  }

  void run(Millis span) {
    Millis end = now + span;
    while (now < end) {
      flow();
      // The clock moves to the earlier timer of the two agents. It moves at least 1 ms forward, so
      // a timer already due cannot stall the loop, and never past end.
      now = std::min(end, std::max(now + 1, std::min(a.next_timeout(now), b.next_timeout(now))));
      a.handle_timeout(now);
      b.handle_timeout(now);
    }
    flow();
  }
};

TEST(Ice, ControlledAgentIsNominatedByTheControllingOne) {
  IceWire wire(true);
  wire.run(500);
  EXPECT_EQ(wire.a.state(), IceState::Connected);
  EXPECT_EQ(wire.b.state(), IceState::Connected);
  EXPECT_TRUE(wire.b.nominated());
  EXPECT_EQ(wire.b.remote_address(), wire.a_address);
}

TEST(Ice, UnknownPeerAddressBecomesAPeerReflexiveCandidate) {
  // The browser's candidate was an mDNS name the connector could not read.
  IceWire wire(false);
  wire.run(500);
  EXPECT_EQ(wire.b.state(), IceState::Connected);
  EXPECT_EQ(wire.b.remote_address(), wire.a_address);
}

TEST(Ice, ConsentRunsOutWhenThePeerIsGone) {
  IceWire wire(true);
  wire.run(500);
  ASSERT_EQ(wire.b.state(), IceState::Connected);
  wire.run(20000);  // consent checks answered all along
  EXPECT_EQ(wire.b.state(), IceState::Connected);
  wire.a_alive = false;
  // After 500 + 20000 ms of answered consent, 29000 ms without answers still leaves b Connected.
  // The next 2000 ms flips it, so consent runs out after more than 29 s and no more than 31 s of
  // silence.
  wire.run(29000);
  EXPECT_EQ(wire.b.state(), IceState::Connected);
  EXPECT_GT(wire.dropped_from_b, 0);  // consent checks kept going out
  wire.run(2000);
  EXPECT_EQ(wire.b.state(), IceState::Disconnected);
  std::vector<IceState> changes;
  while (auto s = wire.b.poll_state()) changes.push_back(*s);
  // Each change is queued once: the consent checks made while connected add no repeated Connected.
  EXPECT_EQ(changes, (std::vector<IceState>{IceState::Checking, IceState::Connected,
                                            IceState::Disconnected}));
}

TEST(Ice, ChecksWithWrongCredentialsAreIgnored) {
  IceWire wire(false);
  // The intruder signs its checks with a password b never gave out, so b must neither answer nor
  // learn its address.
  IceAgent intruder(true, {"aaaa", "xxxxxxxxxxxxxxxxxxxxxxxx"}, 9);
  IceCandidate self;
  self.address = {platform::IpAddress::v4(10, 0, 0, 66), 1234};
  intruder.set_local_candidate(self);
  intruder.set_remote_credentials({"bbbb", "wrong-password-wrong-pass"});
  IceCandidate target;
  target.address = wire.b_address;
  intruder.add_remote_candidate(target, 0);
  // Timers fire every 10 ms for 300 ms, and each check goes straight to b from the intruder's own
  // address.
  for (Millis t = 0; t < 300; t += 10) {
    intruder.handle_timeout(t);
    while (auto out = intruder.poll_transmit()) {
      auto m = parse_stun(out->bytes);
      ASSERT_TRUE(m);
      wire.b.handle_stun(t, self.address, out->bytes, *m);
    }
  }
  EXPECT_FALSE(wire.b.poll_transmit());  // no answer at all
  EXPECT_FALSE(wire.b.knows(self.address));
  EXPECT_FALSE(wire.b.nominated());
}

TEST(Ice, RoleConflictIsSettledByTieBreaker) {
  // Both think they control; the larger tie-breaker (a: 7) keeps the role.
  IceWire wire(true);
  IceAgent b2(true, {"bbbb", "bbbbbbbbbbbbbbbbbbbbbbbb"}, 3);
  b2.set_local_candidate([&] {
    IceCandidate c;
    c.address = wire.b_address;
    return c;
  }());
  b2.set_remote_credentials({"aaaa", "aaaaaaaaaaaaaaaaaaaaaaaa"});
  // b becomes a second controlling agent with tie-breaker 3 that knows no candidate of a, so it
  // can only learn a's address from a's checks.
  std::swap(wire.b, b2);
  wire.run(3000);
  EXPECT_TRUE(wire.a.controlling());
  EXPECT_FALSE(wire.b.controlling());
  EXPECT_EQ(wire.b.state(), IceState::Connected);
}

}  // namespace
}  // namespace mercavo::rtc
