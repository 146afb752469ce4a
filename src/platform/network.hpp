#pragma once
// TCP and UDP as the tablet channels need them: a listening socket, accepted streams with timed
// reads and writes, a handle that can cut a stream from another thread, the local address the
// system would use toward a destination, name resolution and the interfaces' addresses.
// Every descriptor is close-on-exec and no write raises SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo::platform {

// How a timed read or write went.
enum class IoStatus {
  Ok,        // some bytes were read, or every byte written
  TimedOut,  // nothing (or not everything) within the time given
  Closed,    // the peer closed the connection (reads only)
  Failed,    // an error; `error` holds its text
};

struct IoResult {
  IoStatus status = IoStatus::Ok;
  std::size_t bytes = 0;  // read, or written before the time ran out or the error
  std::string error;
};

// A handle on an accepted stream that another thread may use to break it. Destroying it
// closes only this handle; the stream stays open for its owner.
class StreamBreaker {
 public:
  virtual ~StreamBreaker() = default;
  // Shuts the connection down in both directions: the owner's next read or write fails.
  virtual void shut_down() = 0;
};

// One accepted TCP connection, owned by one thread. Destroying it closes the connection.
class TcpStream {
 public:
  virtual ~TcpStream() = default;

  // Waits at most `timeout` for bytes and reads what is there, up to out.size().
  virtual IoResult read(std::span<std::byte> out, std::chrono::milliseconds timeout) = 0;

  // Writes every byte, waiting at most `timeout` in all for the peer to take them.
  virtual IoResult write(std::span<const std::byte> data, std::chrono::milliseconds timeout) = 0;

  // The remote end's IP address as text without the port (dotted for IPv4, an IPv4-mapped
  // IPv6 address shown as IPv4), asked of the socket; "" when the system cannot tell.
  virtual std::string peer_address() = 0;

  // A second, close-on-exec handle on the same connection, or the system's error text.
  virtual std::expected<std::unique_ptr<StreamBreaker>, std::string> duplicate() = 0;
};

struct AcceptError {
  // Descriptors or memory are exhausted: accepting again at once would fail the same way.
  bool exhausted = false;
  std::string text;
};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  // The bound port.
  virtual std::uint16_t port() const = 0;
  // Waits at most `timeout` for a connection. nullptr when none came in time; an AcceptError
  // when the accept call failed; streams of a family other than IPv4 and IPv6 never come out.
  virtual std::expected<std::unique_ptr<TcpStream>, AcceptError> accept(
      std::chrono::milliseconds timeout) = 0;
};

class Network {
 public:
  virtual ~Network() = default;

  // A TCP listener on `address` (IPv4 dotted text) and `port`, with the given backlog, or the
  // system's error text (a port in use, for instance). Never reuses a port another socket holds.
  virtual std::expected<std::unique_ptr<TcpListener>, std::string> listen_tcp(
      std::string_view address, std::uint16_t port, int backlog) = 0;

  // The local IPv4 address of a UDP socket bound to 0.0.0.0:0 and connected to
  // `destination`:`port`: the address the system would send from. A UDP connect sends nothing.
  virtual std::optional<std::string> outbound_address(std::string_view destination,
                                                      std::uint16_t port) = 0;

  // The addresses the system resolver gives for a host name, in its order, IPv4 and IPv6, as
  // text; empty when the name does not resolve.
  virtual std::vector<std::string> resolve_host(std::string_view name) = 0;

  // The IPv4 addresses of the interfaces that are up, in the system's order.
  virtual std::vector<std::string> interface_addresses() = 0;
};

// The system's sockets (POSIX on Linux).
Network& system_network();

}  // namespace mercavo::platform
