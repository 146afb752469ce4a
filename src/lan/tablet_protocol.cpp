/*
 * Implements the challenge and streaming steps shared by the tablet transports. The connector
 * sends hello_message with a nonce from draw_nonce; check_challenge_answer parses the tablet's
 * reply, verifies its HMAC over that nonce under the session secret and, on success, returns
 * server_proof for ok_message. After that a TabletStreamer per session turns the shared
 * latest-state cell into state messages and pings, while session_secret_current lets a session
 * notice that the secret it authenticated with has been replaced or cleared.
 */
#include "lan/tablet_protocol.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/hex.hpp"

namespace mercavo {

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  // An empty key still needs a valid pointer: a null one means "keep the previous key".
  static const unsigned char kNoKey = 0;
  const auto* key_bytes =
      key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
  const auto* msg_bytes =
      message.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(message.data());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // The sizes passed are the real lengths, so for empty input the placeholder pointer is never
  // read as key or message bytes.
  HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()), msg_bytes, message.size(),
       digest.data(), &length);
  // SHA-256 gives 32 bytes, so length is 32 and the text is 64 characters.
  return lower_hex({digest.data(), length});
}

std::string server_proof(std::string_view secret, std::string_view client_nonce) {
  std::string message(kServerProofPrefix);
  message.append(client_nonce);
  return hmac_sha256_hex(secret, message);
}

bool macs_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;  // the length of a proof is no secret
  // Two empty texts are equal without calling CRYPTO_memcmp.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::expected<std::string, std::string> draw_nonce(platform::RandomSource& random) {
  std::array<std::byte, 32> bytes{};
  // A failure of the random source is passed on as the error instead of yielding a nonce.
  if (auto filled = random.fill(bytes); !filled) return std::unexpected(filled.error());
  return lower_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string hello_message(std::string_view nonce) {
  JsonValue m = JsonValue::object();
  m.set("nonce", JsonValue::text(std::string(nonce)));
  m.set("t", JsonValue::text("hello"));
  m.set("v", JsonValue::u64(2));
  return m.to_compact();
}

std::string ok_message(std::string_view smac) {
  JsonValue m = JsonValue::object();
  m.set("smac", JsonValue::text(std::string(smac)));
  m.set("t", JsonValue::text("ok"));
  return m.to_compact();
}

std::string state_message(const JsonValue& state, std::uint64_t seq) {
  // A non-object cannot take seq and t members, so it goes out unchanged.
  if (state.kind() != JsonValue::Kind::Object) return state.to_compact();
  // Works on a copy, so adding seq and t leaves the caller's state untouched.
  JsonValue m = state;
  m.set("seq", JsonValue::u64(seq));
  m.set("t", JsonValue::text("state"));
  return m.to_compact();
}

ChallengeAnswer read_challenge_answer(std::string_view text) {
  ChallengeAnswer answer;
  // With exceptions off, invalid JSON yields a discarded value, which is no object, so both fields
  // stay empty.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return answer;
  if (auto it = parsed.find("mac"); it != parsed.end() && it->is_string()) {
    answer.mac = it->get<std::string>();
  }
  if (auto it = parsed.find("cnonce"); it != parsed.end() && it->is_string()) {
    answer.cnonce = it->get<std::string>();
  }
  return answer;
}

bool client_nonce_valid(std::string_view cnonce) {
  // For example a 64-character hex nonce passes; 31 characters, or one 'g' anywhere, fails.
  if (cnonce.size() < 32 || cnonce.size() > 128) return false;
  for (char c : cnonce) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

std::expected<std::string, std::string> check_challenge_answer(std::string_view session_secret,
                                                               std::string_view nonce,
                                                               std::string_view answer_text) {
  ChallengeAnswer answer = read_challenge_answer(answer_text);
  // Every check runs, whatever the first one gave, so the time taken tells nothing either.
  bool proof_ok = macs_equal(answer.mac, hmac_sha256_hex(session_secret, nonce)) &&
                  !session_secret.empty();  // an empty key proves nothing
  bool nonce_ok = client_nonce_valid(answer.cnonce);
  // Both failures report the same text, so the tablet cannot tell a bad proof from a bad nonce.
  if (!proof_ok || !nonce_ok) return std::unexpected(std::string(kChallengeFailedText));
  return server_proof(session_secret, answer.cnonce);
}

bool session_secret_current(LanShared& lan, std::string_view session_secret) {
  std::lock_guard lock(lan.lan_secret_mutex);
  // An absent secret gives false, so a session whose secret was cleared is no longer current.
  return lan.lan_secret && *lan.lan_secret == session_secret;
}

std::vector<std::string> TabletStreamer::next_messages(LanShared& lan, std::int64_t now_ms,
                                                       std::chrono::milliseconds ping_interval) {
  std::vector<std::string> out;
  std::uint64_t seq = 0;
  std::optional<JsonValue> state;
  {
    std::lock_guard lock(lan.latest_state_mutex);
    seq = lan.latest_state.seq;
    // The state is copied only when the number changed, so most passes hold the lock just long
    // enough to read seq.
    if (seq != last_sent_seq_) state = lan.latest_state.state;
  }
  // When the number moved but the cell holds no state, nothing is sent, yet last_sent_seq_ still
  // advances, so that number is not tried again.
  if (seq != last_sent_seq_ && state) out.push_back(state_message(*state, seq));
  last_sent_seq_ = seq;
  // Strictly greater: with a 5000 ms interval and the last ping at 1000, a pass at 6000 sends none
  // and one at 6001 sends a ping.
  if (now_ms - last_ping_ms_ > ping_interval.count()) {
    out.emplace_back(kPingMessage);
    last_ping_ms_ = now_ms;
  }
  return out;
}

}  // namespace mercavo
