#pragma once
// The server side of RFC 6455 without any I/O: the opening handshake's request parser and
// answer, and an incremental decoder of client frames into messages with size limits. Every
// input is outside input from the network: nothing here trusts a length, and the bytes held
// stay bounded by the limits.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mercavo {

// A request head longer than this is refused before its end is seen.
inline constexpr std::size_t kHandshakeRequestLimit = 8192;

struct WsLimits {
  std::size_t max_message = 4096;
  std::size_t max_frame = 4096;
};

// The opening request, once its head (up to the blank line) is complete: the client's key and
// how many bytes of the buffer the head took (any bytes after it are the first frames).
struct HandshakeRequest {
  std::string key;
  std::size_t head_size = 0;
};

// Reads the request head at the start of `buffer`: a GET request with Connection holding the
// token Upgrade, Upgrade: websocket, Sec-WebSocket-Version: 13 and Sec-WebSocket-Key (24
// characters of Base64 that carry 16 bytes). Header names and the tokens are compared without
// regard to case; no path, Origin or sub-protocol is looked at. Returns none while the head is
// incomplete (and below kHandshakeRequestLimit), or a Spanish error text.
std::expected<std::optional<HandshakeRequest>, std::string> parse_handshake_request(
    std::string_view buffer);

// Base64 of the SHA-1 of the key and the protocol's fixed GUID.
std::string websocket_accept_value(std::string_view key);
// The 101 Switching Protocols answer for the key.
std::string handshake_response(std::string_view key);
// The answer to a request that cannot be upgraded.
std::string handshake_refusal();

enum class WsOpcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// One complete message (text or binary, reassembled from its fragments) or one control frame.
struct WsMessage {
  WsOpcode kind = WsOpcode::Text;
  std::string payload;
};

// Decodes the client's frames. Client frames must be masked; reserved bits must be clear;
// control frames must be final and at most 125 bytes; a frame above max_frame or a message above
// max_message fails; a text message must be valid UTF-8. After a failure the decoder stays failed.
class WsDecoder {
 public:
  explicit WsDecoder(WsLimits limits = {}) : limits_(limits) {}

  void set_limits(WsLimits limits) { limits_ = limits; }
  const WsLimits& limits() const { return limits_; }

  // Adds received bytes.
  void feed(std::string_view bytes);
  // The next message, none when more bytes are needed, or the Spanish text of a protocol fault.
  std::expected<std::optional<WsMessage>, std::string> next();
  // Bytes received and not yet decoded.
  std::size_t buffered() const { return buffer_.size() - offset_; }

 private:
  std::expected<std::optional<WsMessage>, std::string> fail(std::string text);

  WsLimits limits_;
  std::string buffer_;
  std::size_t offset_ = 0;
  // The message being reassembled from fragments.
  std::optional<WsOpcode> partial_kind_;
  std::string partial_;
  std::optional<std::string> failed_;
};

// A server frame (never masked) holding the whole payload.
std::string encode_ws_frame(WsOpcode opcode, std::string_view payload);

}  // namespace mercavo
