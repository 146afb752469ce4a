/*
 * Exercises the tablet protocol helpers: lower-case hex HMAC-SHA-256, the server proof over a
 * fixed prefix and the client's nonce, and the compact JSON messages with sorted members. It also
 * covers nonce drawing from a random source, the challenge-answer check, and the constant-time
 * proof comparison. Further tests cover the streamer that turns LanShared's latest state into
 * state and ping messages, and whether a session's secret is still current. The challenge tests
 * chain these: an answer carries the HMAC of the server's nonce plus a client nonce, and a passing
 * check returns the server proof of that client nonce.
 */
#include "lan/tablet_protocol.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/fake/fake_random.hpp"
#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

// Builds a challenge answer with members in sorted order; the doubled braces are fmt's escapes for
// literal ones.
std::string answer(std::string_view mac, std::string_view cnonce) {
  return fmt::format(R"({{"cnonce":"{}","mac":"{}","t":"auth"}})", cnonce, mac);
}

const std::string kProtocolSecret = "secreto-de-la-tablet";
// 64 characters, the length draw_nonce produces.
const std::string kNonce(64, 'a');
const std::string kCnonce32 = "0123456789abcdef0123456789ABCDEF";

TEST(TabletProtocol, HmacMatchesTheRfc4231Vectors) {
  EXPECT_EQ(hmac_sha256_hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // RFC 4231 case 6: a 131-byte key is hashed first.
  EXPECT_EQ(hmac_sha256_hex(std::string(131, '\xaa'),
                            "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // Even with empty input the digest is 32 bytes, written as 64 hex digits.
  EXPECT_EQ(hmac_sha256_hex("", "").size(), 64u);
}

// What the program hands the digest: an empty key or message still goes in (a null key would
// mean "the previous key"), and a byte 0 is part of a key or message, not its end.
TEST(TabletProtocol, KeysAndMessagesAreTakenWhole) {
  EXPECT_EQ(hmac_sha256_hex("", ""),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  // HMAC pads a key shorter than the 64-byte SHA-256 block with zero bytes, so an empty key and 64
  // zero bytes give the same result.
  EXPECT_EQ(hmac_sha256_hex("", "mensaje"), hmac_sha256_hex(std::string(64, '\0'), "mensaje"));
  const std::string key_with_zero("clave\0oculta", 12);
  // The 12-byte key keeps its zero byte and everything after it, so it differs from its first five
  // bytes alone.
  EXPECT_NE(hmac_sha256_hex(key_with_zero, "m"), hmac_sha256_hex("clave", "m"));
  const std::string message_with_zero("m\0x", 3);
  EXPECT_NE(hmac_sha256_hex("k", message_with_zero), hmac_sha256_hex("k", "m"));
  // The same key for every call: nothing of an earlier call's key is kept.
  const std::string first = hmac_sha256_hex("uno", "m");
  (void)hmac_sha256_hex("dos", "m");
  EXPECT_EQ(hmac_sha256_hex("uno", "m"), first);
}

TEST(TabletProtocol, ServerProofPutsTheFixedPrefixBeforeTheNonceAsReceived) {
  // The proof is the HMAC of srv: followed by the nonce, with no change of case.
  EXPECT_EQ(server_proof(kProtocolSecret, "abcd"), hmac_sha256_hex(kProtocolSecret, "srv:abcd"));
  EXPECT_NE(server_proof(kProtocolSecret, "ABCD"), server_proof(kProtocolSecret, "abcd"));
}

TEST(TabletProtocol, MessagesAreCompactWithSortedMembers) {
  EXPECT_EQ(hello_message("00ff"), R"({"nonce":"00ff","t":"hello","v":2})");
  EXPECT_EQ(ok_message("beef"), R"({"smac":"beef","t":"ok"})");
  EXPECT_EQ(kPingMessage, R"({"t":"ping"})");
  // Twelve bytes: the compact form has no spaces anywhere.
  EXPECT_EQ(kPingMessage.size(), 12u);

  JsonValue state = JsonValue::object();
  state.set("status", JsonValue::text("selling"));
  state.set("total_cents", JsonValue::i64(1250));
  state.set("ticket_ref", JsonValue::text("T-1"));
  state.set("items_complete", JsonValue::boolean(true));
  JsonValue item = JsonValue::object();
  item.set("qty", JsonValue::i64(1));
  item.set("name", JsonValue::text("Leche"));
  state.set("items", JsonValue::array({item}));
  state.set("seq", JsonValue::u64(99));  // replaced by the cell's number
  state.set("t", JsonValue::text("x"));  // replaced by "state"
  // Members are sorted at every depth, name before qty inside the item too, and seq and t are
  // overwritten by the argument and the fixed type.
  EXPECT_EQ(state_message(state, 7),
            R"({"items":[{"name":"Leche","qty":1}],"items_complete":true,"seq":7,)"
            R"("status":"selling","t":"state","ticket_ref":"T-1","total_cents":1250})");
}

TEST(TabletProtocol, NonceIsSixtyFourLowerHexDigitsOfTheRandomSource) {
  // Drawing 32 bytes from this fake yields its two bytes in turn, so the hex is ab01 sixteen
  // times.
  platform::FakeRandom random({std::byte{0xab}, std::byte{0x01}});
  auto nonce = draw_nonce(random);
  ASSERT_TRUE(nonce);
  EXPECT_EQ(*nonce, [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "ab01";
    return s;
  }());
  random.fail_with("sin azar");
  // The source's error text is passed through unchanged.
  EXPECT_EQ(draw_nonce(random).error(), "sin azar");
}

TEST(TabletProtocol, ChallengeCheckTable) {
  const std::string good_mac = hmac_sha256_hex(kProtocolSecret, kNonce);
  std::string upper_mac = good_mac;
  std::ranges::transform(upper_mac, upper_mac.begin(), ::toupper);
  struct Case {
    const char* name;
    std::string text;
    bool passes;
  };
  // The proof must be the lower-case HMAC of the nonce under the secret. The client nonce must be
  // 32 to 128 hex digits of either case, odd lengths allowed, and t is not checked. Any missing or
  // non-string member fails, as does text that is not a JSON object or a proof one digit short.
  const Case cases[] = {
      {"right proof, 32 digits", answer(good_mac, kCnonce32), true},
      {"any t, or none", fmt::format(R"({{"mac":"{}","cnonce":"{}"}})", good_mac, kCnonce32), true},
      {"128 digits", answer(good_mac, std::string(128, 'F')), true},
      {"odd length", answer(good_mac, std::string(33, '7')), true},
      {"upper-case proof", answer(upper_mac, kCnonce32), false},
      {"proof of another secret", answer(hmac_sha256_hex("otro", kNonce), kCnonce32), false},
      {"31 digits", answer(good_mac, std::string(31, 'a')), false},
      {"129 digits", answer(good_mac, std::string(129, 'a')), false},
      {"a g among 32", answer(good_mac, "g" + std::string(31, 'a')), false},
      {"no mac", fmt::format(R"({{"cnonce":"{}"}})", kCnonce32), false},
      {"mac a number", fmt::format(R"({{"mac":5,"cnonce":"{}"}})", kCnonce32), false},
      {"no cnonce", fmt::format(R"({{"mac":"{}"}})", good_mac), false},
      {"not JSON", "hola", false},
      {"a JSON array", "[1,2]", false},
      {"empty", "", false},
      {"proof cut short", answer(good_mac.substr(0, 63), kCnonce32), false},
  };
  for (const Case& c : cases) {
    // Every failure gives the same kChallengeFailedText, whatever the reason.
    auto result = check_challenge_answer(kProtocolSecret, kNonce, c.text);
    EXPECT_EQ(result.has_value(), c.passes) << c.name;
    if (result) {
      // A passing check answers with the server proof of the client's nonce, read back from the
      // same text.
      EXPECT_EQ(*result, server_proof(kProtocolSecret, read_challenge_answer(c.text).cnonce))
          << c.name;
    } else {
      EXPECT_EQ(result.error(), kChallengeFailedText) << c.name;
    }
  }
  // An empty key proves nothing, not even an answer made with it.
  EXPECT_FALSE(check_challenge_answer("", kNonce, answer(hmac_sha256_hex("", kNonce), kCnonce32)));
}

TEST(TabletProtocol, MacsEqualComparesLengthAndEveryByte) {
  EXPECT_TRUE(macs_equal("", ""));
  EXPECT_TRUE(macs_equal("abc", "abc"));
  EXPECT_FALSE(macs_equal("abc", "abd"));
  EXPECT_FALSE(macs_equal("abc", "ab"));
  EXPECT_FALSE(macs_equal("abc", "ABC"));
  // Bytes after a zero byte still count.
  EXPECT_FALSE(macs_equal(std::string("a\0b", 3), std::string("a\0c", 3)));
}

// A byte-by-byte comparison that stops at the first difference answers a difference in the
// first byte far sooner than one in the last byte; the constant-time one takes the same time.
// The fastest of many rounds is compared, with a wide margin, so a busy machine does not fail it.
TEST(TabletProtocol, MacsEqualTakesNoLongerForALateDifference) {
  // 65536 bytes, so stopping at the first difference would leave a large gap between the two
  // cases.
  const std::string base(1 << 16, 'x');
  std::string early = base;
  early.front() = 'y';
  std::string late = base;
  late.back() = 'y';
  auto fastest = [&](const std::string& other) {
    // Starts from the largest value so the first round always sets the minimum.
    auto best = std::chrono::nanoseconds::max();
    for (int round = 0; round < 200; ++round) {
      auto start = std::chrono::steady_clock::now();
      bool equal = macs_equal(base, other);
      auto took = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(equal);
      best = std::min(best, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
    }
    return best;
  };
  auto early_ns = fastest(early).count();
  auto late_ns = fastest(late).count();
  // Stopping at the first byte would make the early case hundreds of times faster.
  EXPECT_GT(early_ns * 8, late_ns) << early_ns << " ns against " << late_ns << " ns";
}

TEST(TabletProtocol, StreamerSendsEachNewNumberOnceAndPingsAfterMoreThanTheInterval) {
  platform::VirtualClock clock;
  LanShared lan({}, clock);
  // Pings are timed from the 0 given here and then from each ping, and state messages do not
  // restart that count. At 5000 the gap is exactly 5 s and no ping goes out; at 5001 one does;
  // 10001 is again exactly 5 s after that ping, and 10002 pings.
  TabletStreamer streamer(0);
  EXPECT_TRUE(streamer.next_messages(lan, 10).empty());  // seq 0: nothing to send
  JsonValue state = JsonValue::object();
  state.set("status", JsonValue::text("idle"));
  {
    std::lock_guard lock(lan.latest_state_mutex);
    lan.latest_state = {7, state};
  }
  // The latest state, seq 7, is newer than anything sent, so one state message goes out with seq
  // and t added.
  auto first = streamer.next_messages(lan, 20);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], R"({"seq":7,"status":"idle","t":"state"})");
  // The same seq is not sent twice.
  EXPECT_TRUE(streamer.next_messages(lan, 30).empty());
  {
    std::lock_guard lock(lan.latest_state_mutex);
    lan.latest_state.seq = 8;
  }
  // Any newer seq, here 8, goes out at the next call.
  EXPECT_EQ(streamer.next_messages(lan, 40).size(), 1u);
  EXPECT_TRUE(streamer.next_messages(lan, 5000).empty());  // exactly 5 s: not yet
  auto ping = streamer.next_messages(lan, 5001);
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(ping[0], kPingMessage);
  EXPECT_TRUE(streamer.next_messages(lan, 10001).empty());
  EXPECT_EQ(streamer.next_messages(lan, 10002).size(), 1u);
}

TEST(TabletProtocol, SessionSecretIsCurrentOnlyWhileUnchanged) {
  platform::VirtualClock clock;
  LanShared lan({}, clock);
  // No secret has been set yet, so no session secret matches.
  EXPECT_FALSE(session_secret_current(lan, "k"));
  set_lan_secret(lan, "k");
  EXPECT_TRUE(session_secret_current(lan, "k"));
  set_lan_secret(lan, "k2");
  // Replacing the secret makes a session opened with the old one no longer current.
  EXPECT_FALSE(session_secret_current(lan, "k"));
}

}  // namespace
}  // namespace mercavo
