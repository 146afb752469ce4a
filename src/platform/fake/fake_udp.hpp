#pragma once
// In-memory UDP for tests: sockets bound on a FakeUdpNetwork reach each other by address; a test
// can push datagrams in, read what was sent, lose some, flood a socket and script failures. When
// a receive finds nothing queued it waits in real time up to its limit, or, with a virtual clock
// attached, moves that clock forward by the limit and reports a time-out at once.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fake/virtual_clock.hpp"
#include "platform/udp_socket.hpp"

namespace mercavo::platform {

struct FakeDatagram {
  SocketAddress from;
  SocketAddress to;
  std::vector<std::uint8_t> bytes;
};

class FakeUdpNetwork final : public UdpNetwork {
 public:
  explicit FakeUdpNetwork(VirtualClock* clock = nullptr) : clock_(clock) {}

  // A port already bound on the address is refused as in use.
  std::expected<std::unique_ptr<UdpSocket>, BindError> bind(const SocketAddress& address) override;

  // Failures the next operations give (empty: none); a bind error is not a port in use.
  std::optional<std::string> bind_error;
  std::optional<std::string> local_address_error;
  std::optional<std::string> timeout_error;
  std::optional<std::string> receive_error;  // given once, then cleared

  // Virtual clock only: run by every receive before it looks at its queue, on the receiving
  // thread (not again from a receive made inside it): a peer on the same clock answers there.
  std::function<void()> before_receive;
  // Virtual clock only: a receive on `to` that finds its queue empty gets `bytes` from `from`
  // after `every` of virtual time (a time-out instead when its limit is shorter).
  struct Flood {
    SocketAddress from;
    SocketAddress to;
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds every{1};
  };
  std::optional<Flood> flood;
  // Sent datagrams for which this holds never arrive.
  std::function<bool(const FakeDatagram&)> lose;

  // Queues a datagram for the socket bound at `to`; false when none is.
  bool deliver(FakeDatagram datagram);
  // Every datagram sent by any socket so far.
  std::vector<FakeDatagram> sent() const;
  // Sockets currently open.
  int open_sockets() const;

 private:
  friend class FakeUdpSocket;
  struct Port {
    std::deque<FakeDatagram> queue;
  };
  VirtualClock* clock_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, Port> ports_;
  std::vector<FakeDatagram> sent_;
  std::uint16_t next_port_ = 40000;
  bool in_before_receive_ = false;
};

}  // namespace mercavo::platform
