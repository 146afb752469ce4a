// Bytes from the network reach the WebSocket server before any check of who sent them: the
// opening request parser, the frame decoder (fed in pieces of any size, with the limits before
// and after the challenge) and the challenge answer check must hold their limits on any input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "lan/lan_session.hpp"
#include "lan/tablet_protocol.hpp"
#include "lan/websocket_codec.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void fuzz_handshake(std::string_view input) {
  auto parsed = mercavo::parse_handshake_request(input);
  if (parsed && *parsed) {
    check((*parsed)->head_size <= input.size());
    check((*parsed)->head_size <= mercavo::kHandshakeRequestLimit);
    check((*parsed)->key.size() == 24);
    check(mercavo::handshake_response((*parsed)->key).starts_with("HTTP/1.1 101"));
  }
  if (parsed && !*parsed) check(input.size() < mercavo::kHandshakeRequestLimit);
}

void fuzz_frames(std::string_view input, bool streaming) {
  mercavo::WsLimits limits = streaming ? mercavo::kStreamingLimits : mercavo::kChallengeLimits;
  mercavo::WsDecoder decoder(limits);
  std::size_t step = input.empty() ? 1 : static_cast<std::uint8_t>(input[0]) % 17 + 1;
  for (std::size_t at = 0; at < input.size(); at += step) {
    decoder.feed(input.substr(at, step));
    for (;;) {
      auto next = decoder.next();
      if (!next || !*next) break;
      const mercavo::WsMessage& m = **next;
      if (m.kind == mercavo::WsOpcode::Ping || m.kind == mercavo::WsOpcode::Pong ||
          m.kind == mercavo::WsOpcode::Close) {
        check(m.payload.size() <= 125);
      } else {
        check(m.payload.size() <= limits.max_message);
      }
      if (m.kind == mercavo::WsOpcode::Text) check(mercavo::to_valid_utf8(m.payload) == m.payload);
    }
    // Nothing beyond one frame and one piece is ever held.
    check(decoder.buffered() <= limits.max_frame + 14 + step);
  }
}

void fuzz_answer(std::string_view input) {
  const std::string nonce(64, '0');
  auto result = mercavo::check_challenge_answer("clave", nonce, input);
  if (result) {
    check(result->size() == 64);
    check(mercavo::client_nonce_valid(mercavo::read_challenge_answer(input).cnonce));
  } else {
    check(result.error() == mercavo::kChallengeFailedText);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      fuzz_handshake(input);
      break;
    case 1:
      fuzz_frames(input, false);
      break;
    case 2:
      fuzz_frames(input, true);
      break;
    default:
      fuzz_answer(input);
      break;
  }
  return 0;
}
