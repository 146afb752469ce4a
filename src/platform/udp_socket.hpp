#pragma once
// UDP datagrams on one local address: the socket a WebRTC session runs over. An IpAddress and a
// SocketAddress are plain values that the core compares, hashes into STUN and writes into SDP;
// only this seam turns them into system addresses.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mercavo::platform {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four bytes, network order

  // Dotted-decimal IPv4 ("192.168.1.20") or textual IPv6 without brackets or zone ("2001:db8::5").
  static std::optional<IpAddress> parse(std::string_view text);
  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // The shortest textual form (RFC 5952 for IPv6).
  std::string text() const;
  std::size_t size() const { return v6 ? 16 : 4; }
  bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;

  std::string text() const;  // "192.168.1.20:5000", "[2001:db8::5]:5000"
  bool operator==(const SocketAddress&) const = default;
};

struct ReceivedDatagram {
  std::size_t size = 0;  // bytes stored in the buffer
  SocketAddress source;
  bool truncated = false;  // the datagram was longer than the buffer; the rest is lost
};

struct ReceiveError {
  bool timed_out = false;  // nothing arrived within the receive time limit
  std::string text;        // the system's text otherwise
};

// One bound socket. Used by one thread at a time.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;

  // The address actually bound (the port the system chose for port 0).
  virtual std::expected<SocketAddress, std::string> local_address() = 0;
  // Sends one datagram; an error comes back as the system's text.
  virtual std::expected<void, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                   const SocketAddress& to) = 0;
  // The longest a later receive blocks; 0 means no limit.
  virtual std::expected<void, std::string> set_receive_timeout(std::chrono::milliseconds limit) = 0;
  // Blocks until one datagram arrives (stored in `buffer`) or the receive time limit passes.
  virtual std::expected<ReceivedDatagram, ReceiveError> receive(std::span<std::uint8_t> buffer) = 0;
};

struct BindError {
  bool in_use = false;  // another socket holds that port on that address
  std::string text;     // the system's text
};

class UdpNetwork {
 public:
  virtual ~UdpNetwork() = default;
  // Binds a blocking socket to the address (port 0: the system picks a free port). An IPv6
  // address gets flow information and scope 0. Failure: the system's text, and whether the
  // port was in use (a caller walking a range of ports moves on only then).
  virtual std::expected<std::unique_ptr<UdpSocket>, BindError> bind(
      const SocketAddress& address) = 0;
};

// Berkeley sockets.
UdpNetwork& system_udp();

}  // namespace mercavo::platform
