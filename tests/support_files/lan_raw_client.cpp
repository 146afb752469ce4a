/*
 * A hand-written WebSocket client over a plain TCP socket. Received bytes collect in buffer_
 * through fill(), and both the handshake and the frame reader consume them from the front. Bytes
 * that arrive together with one message therefore stay for the next read. The order of use is:
 * construct, check connected(), call handshake(), then authenticate() or exchange frames.
 */
#include "support_files/lan_raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "lan/tablet_protocol.hpp"

namespace mercavo::testing {

RawClient::RawClient(std::uint16_t port, const std::string& source, const std::string& remote) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, remote.c_str(), &target.sin_addr);
  // Binding before connecting makes the connection come from `source`. On any failure the socket
  // is closed and fd_ stays -1.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RawClient::~RawClient() {
  close_now();
}

void RawClient::close_now() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawClient::send_bytes(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    // Partial sends loop until every byte is out or a send fails.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawClient::fill(std::size_t want, std::chrono::steady_clock::time_point deadline) {
  // Reads until the buffer holds `want` bytes, the deadline passes, or the connection ends. Any
  // bytes beyond `want` stay buffered.
  while (buffer_.size() < want && !eof_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A poll that times out or is interrupted loops back, and the recomputed `left` ends the loop
    // once the deadline has passed.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // A recv of 0 or an error marks the connection as ended for good. Later fills can only return
    // what is already buffered.
    if (n <= 0) {
      eof_ = true;
      break;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  return buffer_.size() >= want;
}

bool RawClient::handshake() {
  if (!send_bytes("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n")) {
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (buffer_.find("\r\n\r\n") == std::string::npos) {
    if (!fill(buffer_.size() + 1, deadline)) return false;
  }
  std::size_t end = buffer_.find("\r\n\r\n");
  // The answer must start with status 101. Before the blank line it must also carry the fixed
  // accept value that matches the fixed request key.
  bool ok =
      buffer_.starts_with("HTTP/1.1 101") && buffer_.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") < end;
  // Only the answer's head is erased. Frames the server sent right after it stay in buffer_ for
  // read_frame.
  buffer_.erase(0, end + 4);
  return ok;
}

bool RawClient::send_frame(std::uint8_t opcode, std::string_view payload, bool masked, bool fin) {
  std::string frame;
  frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  std::uint8_t mask_bit = masked ? 0x80 : 0;
  // A payload under 126 bytes has its length in seven bits. For example, 300 bytes gives 126
  // followed by 0x01 0x2C, and anything over 65535 gives 127 followed by eight big-endian bytes.
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(mask_bit | payload.size()));
  } else if (payload.size() <= 0xffff) {
    frame.push_back(static_cast<char>(mask_bit | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(static_cast<char>((std::uint64_t{payload.size()} >> shift) & 0xff));
    }
  }
  // The mask is fixed, and each payload byte i is XORed with mask[i % 4].
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i]);
  }
  return send_bytes(frame);
}

std::optional<RawClient::Frame> RawClient::read_frame(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  if (!fill(2, deadline)) return std::nullopt;
  auto b0 = static_cast<std::uint8_t>(buffer_[0]);
  // The opcode comes from the low four bits of the first byte, and the fin bit is not looked at.
  // Only the low seven bits of the second byte are read, so no masking key is expected in server
  // frames.
  std::uint64_t length = static_cast<std::uint8_t>(buffer_[1]) & 0x7f;
  std::size_t header = 2;
  if (length == 126) {
    if (!fill(4, deadline)) return std::nullopt;
    length = (std::uint64_t{static_cast<std::uint8_t>(buffer_[2])} << 8) |
             static_cast<std::uint8_t>(buffer_[3]);
    header = 4;
  } else if (length == 127) {
    if (!fill(10, deadline)) return std::nullopt;
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(buffer_[i]);
    header = 10;
  }
  // A frame is removed from the buffer only once it is complete. On a time-out, a partial frame
  // stays buffered for the next call.
  if (!fill(header + length, deadline)) return std::nullopt;
  Frame f{static_cast<std::uint8_t>(b0 & 0x0f), buffer_.substr(header, length)};
  buffer_.erase(0, header + length);
  return f;
}

std::optional<std::string> RawClient::read_text(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Each read gets whatever remains of the overall limit. Frames that are neither text nor close
    // (ping, pong, continuation) are skipped.
    auto f = read_frame(left);
    if (!f) return std::nullopt;
    if (f->opcode == 0x1) return f->payload;
    if (f->opcode == 0x8) return std::nullopt;
  }
}

bool RawClient::wait_closed(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto f = read_frame(left);
    // With no frame, the result is true only when the connection ended; a plain time-out gives
    // false.
    if (!f) return eof_;
    if (f->opcode == 0x8) return true;
  }
}

bool RawClient::authenticate(std::string_view secret) {
  auto hello = read_text();
  if (!hello) return false;
  auto parsed = nlohmann::json::parse(*hello, nullptr, false);
  // Parsing with exceptions turned off yields a discarded value for invalid JSON, which
  // is_object() rejects.
  if (!parsed.is_object() || !parsed.contains("nonce")) return false;
  std::string nonce = parsed["nonce"].get<std::string>();
  const std::string cnonce = "00112233445566778899aabbccddeeff";
  // `mac` is computed from the secret and the server's nonce. The fixed client nonce lets the
  // reply's `smac` be compared with server_proof(secret, cnonce).
  nlohmann::json auth = {
      {"t", "auth"}, {"mac", hmac_sha256_hex(secret, nonce)}, {"cnonce", cnonce}};
  if (!send_text(auth.dump())) return false;
  auto ok = read_text();
  if (!ok) return false;
  auto ok_json = nlohmann::json::parse(*ok, nullptr, false);
  return ok_json.is_object() && ok_json.value("t", "") == "ok" &&
         ok_json.value("smac", "") == server_proof(secret, cnonce);
}

}  // namespace mercavo::testing
