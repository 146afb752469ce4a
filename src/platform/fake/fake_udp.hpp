#pragma once
// In-memory UDP for tests: sockets bound on a FakeUdpNetwork reach each other by address; a test
// can push datagrams in, read what was sent, and script failures. When a receive finds nothing
// queued it waits in real time up to its limit, or, with a virtual clock attached, moves that
// clock forward by the limit and reports a time-out at once.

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

  std::expected<std::unique_ptr<UdpSocket>, std::string> bind(
      const SocketAddress& address) override;

  // Failures the next operations give (empty: none).
  std::optional<std::string> bind_error;
  std::optional<std::string> local_address_error;
  std::optional<std::string> timeout_error;
  std::optional<std::string> receive_error;  // given once, then cleared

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
};

}  // namespace mercavo::platform
