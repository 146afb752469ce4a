#pragma once
// The small JSON protocol both tablet transports speak (the LAN WebSocket and the WebRTC data
// channel): the connector's hello with a random nonce, the tablet's auth answer with its HMAC
// proof and its own nonce, the connector's ok with its proof back, then `state` messages for
// each new publication and a ping whenever more than 5 s passed since the previous one.
// Messages are written compactly with their members in ascending byte order of their keys.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lan/lan_shared.hpp"
#include "platform/random_source.hpp"
#include "records/json_value.hpp"

namespace mercavo {

// What every failed check reports: the tablet learns nothing about which check failed.
inline constexpr std::string_view kChallengeFailedText =
    "reto incorrecto (no es la tablet vinculada)";
// The ping message, exactly.
inline constexpr std::string_view kPingMessage = R"({"t":"ping"})";
// A ping goes out when more than this has passed since the previous one (exactly this is not
// enough).
inline constexpr std::chrono::milliseconds kPingInterval{5000};
// Written in front of the client nonce in the connector's proof; the tablet computes the same.
inline constexpr std::string_view kServerProofPrefix = "srv:";

// HMAC-SHA256 (RFC 2104) of `message` under `key`, as 64 lower-case hexadecimal characters.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// The connector's proof: hmac_sha256_hex(secret, "srv:" + client_nonce), the nonce used exactly
// as received (an upper-case nonce gives another proof than its lower-case form).
std::string server_proof(std::string_view secret, std::string_view client_nonce);

// True when both texts have the same length and bytes. The time taken depends only on the
// lengths, never on where the texts differ, so a peer cannot guess a proof byte by byte.
bool macs_equal(std::string_view a, std::string_view b);

// A new nonce: 32 bytes of `random` as 64 lower-case hexadecimal characters.
std::expected<std::string, std::string> draw_nonce(platform::RandomSource& random);

// {"nonce":"…","t":"hello","v":2}
std::string hello_message(std::string_view nonce);
// {"smac":"…","t":"ok"}
std::string ok_message(std::string_view smac);
// The stored state with `seq` and `t` = "state" put in (replacing members of those names).
// A state that is not an object is sent as it stands.
std::string state_message(const JsonValue& state, std::uint64_t seq);

// The tablet's answer as the check reads it: each member when it is a string, else "".
struct ChallengeAnswer {
  std::string mac;
  std::string cnonce;
};
// Reads `mac` and `cnonce` from the answer text; a text that is not JSON reads as null (both "").
ChallengeAnswer read_challenge_answer(std::string_view text);

// 32 to 128 characters, each 0-9, a-f or A-F.
bool client_nonce_valid(std::string_view cnonce);

// Applies the challenge check to the answer text: the tablet's proof over `nonce` under the
// session secret, and a well-formed client nonce. On success returns the `smac` of the ok
// message; otherwise kChallengeFailedText.
std::expected<std::string, std::string> check_challenge_answer(std::string_view session_secret,
                                                               std::string_view nonce,
                                                               std::string_view answer_text);

// True while `lan_secret` holds exactly the session's secret.
bool session_secret_current(LanShared& lan, std::string_view session_secret);

// The streaming side of one session after ok: which messages a pass sends. Each transport calls
// next_messages once per pass (at least every 25 ms) and sends what it returns, in order.
class TabletStreamer {
 public:
  explicit TabletStreamer(std::int64_t start_ms) : last_ping_ms_(start_ms) {}

  // A state message when the latest-state cell's number differs from the last one sent (and
  // the cell holds a state); a ping when more than kPingInterval passed since the last ping.
  std::vector<std::string> next_messages(LanShared& lan, std::int64_t now_ms,
                                         std::chrono::milliseconds ping_interval = kPingInterval);

  std::uint64_t last_sent_seq() const { return last_sent_seq_; }

 private:
  std::uint64_t last_sent_seq_ = 0;
  std::int64_t last_ping_ms_;
};

}  // namespace mercavo
