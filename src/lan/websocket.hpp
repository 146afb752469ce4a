#pragma once
// A server WebSocket over one accepted TCP stream: the opening handshake within a deadline,
// reading one message within a time limit (answering pings and closes itself), sending text,
// and starting a close without a status code.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "lan/websocket_codec.hpp"
#include "platform/clock.hpp"
#include "platform/network.hpp"

namespace mercavo {

class WebSocket {
 public:
  enum class ReadStatus {
    Message,   // `message` holds it (a ping has already been answered)
    TimedOut,  // nothing complete within the time given
    Closed,    // the connection is closed (by the peer, or after a close exchange)
    Failed,    // a protocol fault or an I/O error; `error` holds its text
  };
  struct ReadResult {
    ReadStatus status = ReadStatus::TimedOut;
    WsMessage message;
    std::string error;
  };

  // `leftover`: bytes that came in after the handshake's request head.
  WebSocket(platform::TcpStream& stream, platform::Clock& clock, WsLimits limits,
            std::chrono::milliseconds write_limit, std::string leftover = {});

  // Waits at most `timeout` in all for one complete message.
  ReadResult read_message(std::chrono::milliseconds timeout);
  // The same, until `deadline_ms` (steady milliseconds of the clock).
  ReadResult read_message_until(std::int64_t deadline_ms);
  // Sends one text message, written whole within the write limit.
  std::expected<void, std::string> send_text(std::string_view text);
  // Sends a close frame without a status code (once).
  std::expected<void, std::string> start_close();
  void set_limits(WsLimits limits) { decoder_.set_limits(limits); }

 private:
  std::expected<void, std::string> send_frame(WsOpcode opcode, std::string_view payload);

  platform::TcpStream& stream_;
  platform::Clock& clock_;
  WsDecoder decoder_;
  std::chrono::milliseconds write_limit_;
  bool close_sent_ = false;
  bool closed_ = false;
};

// Runs the server side of the opening handshake on `stream`: reads the request head until
// `deadline_ms` (steady milliseconds of `clock`) at the latest, however slowly it arrives, and
// answers 101. Returns the bytes received after the head, or a Spanish error text (after a
// refused request a 400 answer has been sent).
std::expected<std::string, std::string> websocket_server_handshake(
    platform::TcpStream& stream, platform::Clock& clock, std::int64_t deadline_ms,
    std::chrono::milliseconds write_limit);

}  // namespace mercavo
