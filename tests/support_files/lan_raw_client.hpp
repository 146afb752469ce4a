#pragma once
// A plain TCP client for the LAN tests: connects to 127.0.0.1 from a chosen loopback source
// address, speaks WebSocket by hand (so a test can also send what no library would: unmasked,
// oversized or trickled frames) and reads the server's frames with a time limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mercavo::testing {

class RawClient {
 public:
  // Connects to `remote`:port from `source` (any 127.x address on loopback); check connected().
  RawClient(std::uint16_t port, const std::string& source = "127.0.0.1",
            const std::string& remote = "127.0.0.1");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send_bytes(std::string_view bytes);
  // Sends the opening request and reads the answer's head; true on 101.
  bool handshake();
  // A masked client frame (fin set); `masked` false sends it bare.
  bool send_frame(std::uint8_t opcode, std::string_view payload, bool masked = true,
                  bool fin = true);
  bool send_text(std::string_view text) { return send_frame(0x1, text); }

  struct Frame {
    std::uint8_t opcode = 0;
    std::string payload;
  };
  // The next server frame within `limit`; none on time-out or when the connection ended.
  std::optional<Frame> read_frame(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The next text frame's payload, skipping pings (which are answered only by the server).
  std::optional<std::string> read_text(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // True when the server closed the connection (or sent a close frame) within `limit`.
  bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Completes hello/auth/ok with `secret`; true when ok came with the right proof.
  bool authenticate(std::string_view secret);
  void close_now();

 private:
  bool fill(std::size_t want, std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace mercavo::testing
