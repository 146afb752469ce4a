/*
 * Parses and answers the WebSocket opening handshake and decodes and encodes frames.
 * parse_handshake_request inspects a growing buffer and returns nothing until the head is
 * complete, then checks the request line and the Upgrade, Connection, version and key headers;
 * websocket_accept_value and handshake_response build the 101 answer from the key. WsDecoder keeps
 * received bytes in buffer_ with a read offset, and next() returns one whole message per call,
 * joining fragments in partial_ and returning control frames between them; its first error is kept
 * in failed_ and repeated forever. encode_ws_frame writes unmasked single-frame server messages.
 */
#include "lan/websocket_codec.hpp"

#include <openssl/sha.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/ascii.hpp"
#include "base/text.hpp"
#include "layout/base64.hpp"

namespace mercavo {
namespace {

// The fixed value the WebSocket handshake appends to the client's key before hashing.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated list holds the token.
bool list_has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    // For example "keep-alive, Upgrade" splits into "keep-alive" and " Upgrade", and the second
    // matches "upgrade" once trimmed, case ignored.
    std::size_t comma = list.find(',');
    if (equal_ascii_ignoring_case(trim_blanks(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool valid_key(std::string_view key) {
  // A 16-byte key encodes to 22 base64 characters plus "==", so exactly 24 characters ending in
  // two padding signs are accepted.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (char c : key.substr(0, 22)) {
    bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/';
    if (!base64) return false;
  }
  return true;
}

bool is_control(WsOpcode op) {
  // The control opcodes 0x8 to 0xA have the high bit of the four-bit opcode set; data opcodes 0x0
  // to 0x2 do not.
  return (static_cast<std::uint8_t>(op) & 0x8) != 0;
}

}  // namespace

std::expected<std::optional<HandshakeRequest>, std::string> parse_handshake_request(
    std::string_view buffer) {
  std::size_t end = buffer.find("\r\n\r\n");
  // A head ending beyond the limit is treated like one not yet ended, so it fails once the buffer
  // reaches the limit.
  if (end == std::string_view::npos || end + 4 > kHandshakeRequestLimit) {
    if (buffer.size() >= kHandshakeRequestLimit) {
      return std::unexpected("la solicitud de apertura es demasiado larga");
    }
    // Too few bytes yet; the caller reads more and calls again with the longer buffer.
    return std::nullopt;
  }
  std::string_view head = buffer.substr(0, end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  // "GET <target> HTTP/1.1" (or a later 1.x).
  if (!request_line.starts_with("GET ") || request_line.size() < 14 ||
      !request_line.substr(request_line.size() - 9).starts_with(" HTTP/1.") ||
      request_line.substr(4, request_line.size() - 13).find(' ') != std::string_view::npos) {
    // "GET / HTTP/1.1" is the shortest accepted line at 14 characters, its target substr(4, size -
    // 13) being "/"; a target holding a space or a missing version is refused.
    return std::unexpected("la solicitud no es un GET de HTTP/1.1");
  }
  bool upgrade = false;
  bool connection_upgrade = false;
  bool version13 = false;
  std::optional<std::string> key;
  std::string_view rest =
      line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    std::size_t next = rest.find("\r\n");
    std::string_view line = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 2);
    std::size_t colon = line.find(':');
    // A line starting with a space or tab would be a folded continuation and is refused like a
    // line with no name.
    if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' ||
        line.front() == '\t') {
      return std::unexpected("cabecera HTTP mal formada");
    }
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_blanks(line.substr(colon + 1));
    if (equal_ascii_ignoring_case(name, "upgrade")) {
      // Repeated Upgrade or Connection headers combine: one matching token in any of them is
      // enough.
      upgrade = upgrade || list_has_token(value, "websocket");
    } else if (equal_ascii_ignoring_case(name, "connection")) {
      connection_upgrade = connection_upgrade || list_has_token(value, "upgrade");
    } else if (equal_ascii_ignoring_case(name, "sec-websocket-version")) {
      // The last version header decides, so a later header with another value cancels an earlier
      // "13".
      version13 = value == "13";
    } else if (equal_ascii_ignoring_case(name, "sec-websocket-key")) {
      // A second key is refused instead of choosing one.
      if (key) return std::unexpected("Sec-WebSocket-Key repetida");
      key = std::string(value);
    }
  }
  if (!connection_upgrade) return std::unexpected("falta Connection: Upgrade");
  if (!upgrade) return std::unexpected("falta Upgrade: websocket");
  if (!version13) return std::unexpected("falta Sec-WebSocket-Version: 13");
  if (!key) return std::unexpected("falta Sec-WebSocket-Key");
  if (!valid_key(*key)) return std::unexpected("Sec-WebSocket-Key no válida");
  // head_size includes the blank line's four bytes, so buffer.substr(head_size) is exactly what
  // followed the head.
  return HandshakeRequest{std::move(*key), end + 4};
}

std::string websocket_accept_value(std::string_view key) {
  std::string joined(key);
  joined.append(kGuid);
  unsigned char digest[SHA_DIGEST_LENGTH];
  // SHA-1 of the key joined with the fixed value; the 20-byte digest is then base64-encoded.
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return encode_base64(std::span<const std::uint8_t>(digest, sizeof digest));
}

std::string handshake_response(std::string_view key) {
  return fmt::format(
      "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Accept: {}\r\n\r\n",
      websocket_accept_value(key));
}

std::string handshake_refusal() {
  return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

void WsDecoder::feed(std::string_view bytes) {
  if (failed_) return;
  // Drop what was consumed before growing, so the buffer holds at most one frame and a chunk.
  if (offset_ > 0) {
    // Consumed bytes are erased once per feed, not after every message, so several frames from one
    // chunk are not shifted repeatedly.
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(bytes);
}

std::expected<std::optional<WsMessage>, std::string> WsDecoder::fail(std::string text) {
  // After this the decoder holds no data and feed ignores new bytes, so every later next() repeats
  // this text.
  failed_ = text;
  buffer_.clear();
  partial_.clear();
  offset_ = 0;
  return std::unexpected(std::move(text));
}

std::expected<std::optional<WsMessage>, std::string> WsDecoder::next() {
  if (failed_) return std::unexpected(*failed_);
  for (;;) {
    std::string_view data = std::string_view(buffer_).substr(offset_);
    // Fewer than two bytes cannot hold even the shortest header; next() returns nothing and waits
    // for more.
    if (data.size() < 2) return std::nullopt;
    auto b0 = static_cast<std::uint8_t>(data[0]);
    auto b1 = static_cast<std::uint8_t>(data[1]);
    bool fin = (b0 & 0x80) != 0;
    // The handshake negotiates no extension, so the three reserved bits must be clear.
    if ((b0 & 0x70) != 0) return fail("trama con bits reservados activos");
    std::uint8_t op = b0 & 0x0f;
    // Opcodes 3 to 7 and 0xB to 0xF are undefined and end decoding.
    if (op > 0x2 && op < 0x8) return fail(fmt::format("código de trama desconocido ({})", op));
    if (op > 0xA) return fail(fmt::format("código de trama desconocido ({})", op));
    auto opcode = static_cast<WsOpcode>(op);
    // Every client frame must be masked; an unmasked one ends decoding.
    if ((b1 & 0x80) == 0) return fail("trama del cliente sin máscara");
    std::uint64_t length = b1 & 0x7f;
    std::size_t header = 2;
    if (length == 126) {
      // The 126 marker means a 16-bit big-endian length follows; bytes 0x01 0x00 give 256.
      if (data.size() < 4) return std::nullopt;
      length = (std::uint64_t{static_cast<std::uint8_t>(data[2])} << 8) |
               static_cast<std::uint8_t>(data[3]);
      header = 4;
    } else if (length == 127) {
      // The 127 marker means a 64-bit big-endian length in the next eight bytes.
      if (data.size() < 10) return std::nullopt;
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(data[i]);
      header = 10;
    }
    // Checked from the header alone, so an oversized or fragmented control frame fails before its
    // payload arrives.
    if (is_control(opcode) && (!fin || length > 125)) {
      return fail("trama de control fragmentada o de más de 125 bytes");
    }
    // The announced length is checked before buffering, so a huge frame fails without waiting for
    // its bytes.
    if (length > limits_.max_frame) {
      return fail(
          fmt::format("trama demasiado grande ({} bytes; límite {})", length, limits_.max_frame));
    }
    if (!is_control(opcode)) {
      if (opcode == WsOpcode::Continuation && !partial_kind_) {
        return fail("continuación sin mensaje empezado");
      }
      if (opcode != WsOpcode::Continuation && partial_kind_) {
        return fail("mensaje nuevo antes de terminar el anterior");
      }
      std::uint64_t so_far = opcode == WsOpcode::Continuation ? partial_.size() : 0;
      // With max_message 1000 and 900 bytes already joined, a continuation announcing 200 fails at
      // once.
      if (so_far + length > limits_.max_message) {
        return fail(fmt::format("mensaje demasiado grande (más de {} bytes)", limits_.max_message));
      }
    }
    // The four bytes are the client's mask key, which sits between the length fields and the
    // payload.
    std::size_t total = header + 4 + static_cast<std::size_t>(length);
    if (data.size() < total) return std::nullopt;
    const char* mask = data.data() + header;
    std::string payload(data.substr(header + 4, static_cast<std::size_t>(length)));
    // Each payload byte is XORed with mask key byte i mod 4.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
    // The offset moves only once the whole frame is present; an incomplete frame leaves it, so the
    // next call reads the same header again.
    offset_ += total;

    if (is_control(opcode)) {
      // A close payload is empty or starts with a two-byte status code, so a single byte cannot be
      // valid.
      if (opcode == WsOpcode::Close && payload.size() == 1) {
        return fail("trama de cierre no válida");
      }
      // Control frames may come between fragments and are returned at once, leaving partial_ and
      // partial_kind_ as they were.
      return WsMessage{opcode, std::move(payload)};
    }
    if (opcode != WsOpcode::Continuation) partial_kind_ = opcode;
    partial_.append(payload);
    // A non-final fragment loops on to the next frame in the buffer instead of returning.
    if (!fin) continue;
    WsMessage message{*partial_kind_, std::exchange(partial_, {})};
    partial_kind_.reset();
    // Checked on the joined message, since a character may be split across fragments;
    // to_valid_utf8 changing the text means some bytes were invalid.
    if (message.kind == WsOpcode::Text && to_valid_utf8(message.payload) != message.payload) {
      return fail("mensaje de texto que no es UTF-8 válido");
    }
    return message;
  }
}

std::string encode_ws_frame(WsOpcode opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 10);
  // 0x80 sets FIN, so each outgoing message is one frame, and server frames carry no mask.
  frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  std::size_t n = payload.size();
  // Lengths below 126 fit in the second byte; 126 to 65535 use the 16-bit form, 300 becoming 126,
  // 0x01, 0x2C; larger ones use the 64-bit form.
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>((n >> 8) & 0xff));
    frame.push_back(static_cast<char>(n & 0xff));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xff));
    }
  }
  frame.append(payload);
  return frame;
}

}  // namespace mercavo
