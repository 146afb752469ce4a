/*
 * Parses and prints IP addresses and runs UDP sockets on BSD sockets. bind opens a socket of the
 * address's family and hands its descriptor to a LinuxUdpSocket, which owns and closes it.
 * to_system and from_system convert between SocketAddress and sockaddr_storage, with ports in
 * network byte order.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/linux/process_lifetime.hpp"
#include "platform/udp_socket.hpp"

namespace mercavo::platform {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::string s(text);
  IpAddress ip;
  if (s.find(':') == std::string::npos) {
    if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
  ip.v6 = true;
  return ip;
}

// Only the first four bytes are set, and v6 keeps its default.
IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

std::string IpAddress::text() const {
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), out, sizeof out);
  return out;
}

std::string SocketAddress::text() const {
  return ip.v6 ? fmt::format("[{}]:{}", ip.text(), port) : fmt::format("{}:{}", ip.text(), port);
}

namespace {

std::string system_text(int error) {
  return fmt::format("{} (errno {})", std::strerror(error), error);
}

// Zeroing leaves flow info and scope id at 0; the returned length is that of the chosen family's
// struct, which bind and sendto expect.
socklen_t to_system(const SocketAddress& address, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  if (address.ip.v6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(address.port);
    std::memcpy(&in6.sin6_addr, address.ip.bytes.data(), 16);
    return sizeof in6;
  }
  auto& in4 = reinterpret_cast<sockaddr_in&>(out);
  in4.sin_family = AF_INET;
  in4.sin_port = htons(address.port);
  std::memcpy(&in4.sin_addr, address.ip.bytes.data(), 4);
  return sizeof in4;
}

// Any family other than AF_INET6 is read as IPv4.
SocketAddress from_system(const sockaddr_storage& in) {
  SocketAddress out;
  if (in.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(in);
    out.ip.v6 = true;
    std::memcpy(out.ip.bytes.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
  } else {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(in);
    std::memcpy(out.ip.bytes.data(), &in4.sin_addr, 4);
    out.port = ntohs(in4.sin_port);
  }
  return out;
}

class LinuxUdpSocket final : public UdpSocket {
 public:
  explicit LinuxUdpSocket(int fd) : fd_(fd) {}
  ~LinuxUdpSocket() override { ::close(fd_); }

  std::expected<SocketAddress, std::string> local_address() override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return std::unexpected(system_text(errno));
    return from_system(address);
  }

  std::expected<void, std::string> send_to(std::span<const std::uint8_t> bytes,
                                           const SocketAddress& to) override {
    sockaddr_storage address;
    socklen_t length = to_system(to, address);
    // MSG_NOSIGNAL asks that no SIGPIPE be raised; failures come back through errno.
    if (::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&address), length) < 0)
      return std::unexpected(system_text(errno));
    return {};
  }

  std::expected<void, std::string> set_receive_timeout(std::chrono::milliseconds limit) override {
    timeval tv{};
    // Example: 2500 ms gives 2 s and 500000 µs; a zero limit sets no timeout, so receive waits
    // indefinitely.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
      return std::unexpected(system_text(errno));
    return {};
  }

  std::expected<ReceivedDatagram, ReceiveError> receive(std::span<std::uint8_t> buffer) override {
    for (;;) {
      sockaddr_storage source{};
      socklen_t length = sizeof source;
      // MSG_TRUNC makes the call report the whole datagram's length, so a cut one is known.
      ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&source), &length);
      if (n < 0) {
        // An interrupted wait is retried with a fresh source buffer; an expired SO_RCVTIMEO shows
        // as EAGAIN or EWOULDBLOCK.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT)
          return std::unexpected(ReceiveError{.timed_out = true, .text = system_text(errno)});
        return std::unexpected(ReceiveError{.timed_out = false, .text = system_text(errno)});
      }
      ReceivedDatagram got;
      got.source = from_system(source);
      // Example: a 1500-byte datagram into a 512-byte buffer returns n = 1500, so truncated is
      // true and size is 512.
      got.truncated = static_cast<std::size_t>(n) > buffer.size();
      got.size = got.truncated ? buffer.size() : static_cast<std::size_t>(n);
      return got;
    }
  }

 private:
  int fd_;
};

class LinuxUdpNetwork final : public UdpNetwork {
 public:
  std::expected<std::unique_ptr<UdpSocket>, BindError> bind(const SocketAddress& address) override {
    int fd = ::socket(address.ip.v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(BindError{.text = system_text(errno)});
    sockaddr_storage system_address;
    socklen_t length = to_system(address, system_address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&system_address), length) != 0) {
      // errno is saved before close, which may overwrite it.
      int error = errno;
      ::close(fd);
      // in_use lets the caller tell a taken port apart from other bind failures.
      return std::unexpected(BindError{.in_use = error == EADDRINUSE, .text = system_text(error)});
    }
    return std::make_unique<LinuxUdpSocket>(fd);
  }
};

}  // namespace

UdpNetwork& system_udp() {
  static ProcessLifetime<LinuxUdpNetwork> network;
  return network.get();
}

}  // namespace mercavo::platform
