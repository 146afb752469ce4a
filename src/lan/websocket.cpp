/*
 * Drives a server WebSocket over one TCP stream using the frame codec. websocket_server_handshake
 * reads the request head into a bounded buffer until parse_handshake_request gives a verdict,
 * answers 101 or 400, and returns the bytes after the head; those go as leftover into the
 * WebSocket constructor, which feeds them to the decoder before any socket read.
 * read_message_until alternates between taking decoded messages and reading more bytes until its
 * deadline, answering pings and closes on the way. close_sent_ stops every later outgoing frame,
 * and closed_ makes later reads report Closed at once.
 */
#include "lan/websocket.hpp"

#include <array>
#include <cstddef>

namespace mercavo {
namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::string_view kTimedOutText = "tiempo de espera agotado";
constexpr std::string_view kClosedText = "la conexión se cerró";

std::span<const std::byte> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

std::expected<void, std::string> write_all(platform::TcpStream& stream, std::string_view data,
                                           std::chrono::milliseconds limit) {
  // One write call must send the whole frame within the limit; its status alone decides the
  // outcome.
  platform::IoResult r = stream.write(as_bytes(data), limit);
  switch (r.status) {
    case platform::IoStatus::Ok:
      return {};
    case platform::IoStatus::TimedOut:
      return std::unexpected("tiempo de espera agotado al enviar");
    case platform::IoStatus::Closed:
      return std::unexpected(std::string(kClosedText));
    case platform::IoStatus::Failed:
      break;
  }
  // Only Failed reaches here, carrying the stream's own error text.
  return std::unexpected(r.error);
}

}  // namespace

WebSocket::WebSocket(platform::TcpStream& stream, platform::Clock& clock, WsLimits limits,
                     std::chrono::milliseconds write_limit, std::string leftover)
    : stream_(stream), clock_(clock), decoder_(limits), write_limit_(write_limit) {
  // Bytes that arrived together with the handshake head would otherwise be lost, and a first frame
  // sent right behind the request could never decode.
  decoder_.feed(leftover);
}

WebSocket::ReadResult WebSocket::read_message(std::chrono::milliseconds timeout) {
  // Turned into an absolute deadline once, so however many reads one message takes, the total wait
  // stays within timeout.
  return read_message_until(clock_.steady_ms() + timeout.count());
}

WebSocket::ReadResult WebSocket::read_message_until(std::int64_t deadline) {
  // Once closed, no read touches the stream again.
  if (closed_) return {ReadStatus::Closed, {}, std::string(kClosedText)};
  std::array<std::byte, kReadChunk> chunk;
  for (;;) {
    // Buffered messages come out before any read, so a chunk holding several frames yields one per
    // call without waiting.
    auto decoded = decoder_.next();
    // Decoder failures are sticky: every later call fails with the same text.
    if (!decoded) return {ReadStatus::Failed, {}, decoded.error()};
    if (*decoded) {
      WsMessage message = std::move(**decoded);
      if (message.kind == WsOpcode::Ping) {
        // The pong carries the ping's payload back; the ping itself is still returned to the
        // caller.
        if (auto sent = send_frame(WsOpcode::Pong, message.payload); !sent) {
          return {ReadStatus::Failed, {}, sent.error()};
        }
      } else if (message.kind == WsOpcode::Close) {
        // Answer the close (echoing no status) and treat the connection as finished.
        if (!close_sent_) (void)start_close();
        // The close is still returned as a Message; only the next read reports Closed.
        closed_ = true;
      }
      return {ReadStatus::Message, std::move(message), {}};
    }
    std::int64_t left = deadline - clock_.steady_ms();
    // Checked before each read, so a peer sending a frame in small pieces cannot stretch the wait
    // past the deadline.
    if (left <= 0) return {ReadStatus::TimedOut, {}, std::string(kTimedOutText)};
    platform::IoResult r = stream_.read(chunk, std::chrono::milliseconds(left));
    switch (r.status) {
      case platform::IoStatus::Ok:
        // Only r.bytes of the chunk are fed; the rest of the array holds earlier data.
        decoder_.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), r.bytes));
        break;
      case platform::IoStatus::TimedOut:
        return {ReadStatus::TimedOut, {}, std::string(kTimedOutText)};
      case platform::IoStatus::Closed:
        closed_ = true;
        return {ReadStatus::Closed, {}, std::string(kClosedText)};
      case platform::IoStatus::Failed:
        return {ReadStatus::Failed, {}, r.error};
    }
  }
}

std::expected<void, std::string> WebSocket::send_text(std::string_view text) {
  return send_frame(WsOpcode::Text, text);
}

std::expected<void, std::string> WebSocket::start_close() {
  if (close_sent_) return {};
  // Set before the write, so even a failed write leaves the socket refusing further frames and a
  // second call returns success without writing.
  close_sent_ = true;
  return write_all(stream_, encode_ws_frame(WsOpcode::Close, {}), write_limit_);
}

std::expected<void, std::string> WebSocket::send_frame(WsOpcode opcode, std::string_view payload) {
  // No frame may follow a close frame, so later pongs and texts are refused.
  if (close_sent_) return std::unexpected("la conexión ya se está cerrando");
  return write_all(stream_, encode_ws_frame(opcode, payload), write_limit_);
}

std::expected<std::string, std::string> websocket_server_handshake(
    platform::TcpStream& stream, platform::Clock& clock, std::int64_t deadline_ms,
    std::chrono::milliseconds write_limit) {
  std::string buffer;
  std::array<std::byte, 2048> chunk;
  for (;;) {
    auto parsed = parse_handshake_request(buffer);
    if (!parsed) {
      (void)write_all(stream, handshake_refusal(), write_limit);
      return std::unexpected(parsed.error());
    }
    if (*parsed) {
      if (auto sent = write_all(stream, handshake_response((*parsed)->key), write_limit); !sent) {
        return std::unexpected(sent.error());
      }
      // Whatever followed the head in the same reads, such as a first frame, goes back to the
      // caller for the WebSocket's decoder.
      return buffer.substr((*parsed)->head_size);
    }
    // A total deadline: a client that trickles its request a byte at a time gets no more time.
    std::int64_t left = deadline_ms - clock.steady_ms();
    if (left <= 0) return std::unexpected(std::string(kTimedOutText));
    // Never read past the head's limit, so the buffer stays bounded.
    std::size_t room = kHandshakeRequestLimit - buffer.size();
    platform::IoResult r = stream.read(std::span(chunk).first(std::min(room, chunk.size())),
                                       std::chrono::milliseconds(left));
    switch (r.status) {
      case platform::IoStatus::Ok:
        buffer.append(reinterpret_cast<const char*>(chunk.data()), r.bytes);
        break;
      case platform::IoStatus::TimedOut:
        return std::unexpected(std::string(kTimedOutText));
      case platform::IoStatus::Closed:
        return std::unexpected(std::string(kClosedText));
      case platform::IoStatus::Failed:
        return std::unexpected(r.error);
    }
  }
}

}  // namespace mercavo
