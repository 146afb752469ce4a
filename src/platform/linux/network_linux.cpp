// POSIX sockets: non-blocking, close-on-exec descriptors waited on with poll(2); sends use
// MSG_NOSIGNAL so a peer that went away never raises SIGPIPE.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/descriptor.hpp"
#include "platform/linux/process_lifetime.hpp"
#include "platform/network.hpp"

namespace mercavo::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, never negative, capped to what poll takes.
int ms_left(SteadyClock::time_point deadline) {
  // Rounds up, so a deadline 0.3 ms away yields 1 ms instead of 0, which would turn poll into a
  // busy check.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  // The cap keeps the count inside int, which is the type poll takes for its timeout.
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline: >0 ready, 0 time ran out, <0 errno.
int wait_for(int fd, short events, SteadyClock::time_point deadline) {
  // After an EINTR, the loop polls again with the time that is left until the same deadline, so
  // interruptions never extend the wait.
  for (;;) {
    pollfd p{.fd = fd, .events = events, .revents = 0};
    int n = ::poll(&p, 1, ms_left(deadline));
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// Turns an IPv4 or IPv6 socket address into text. An IPv4-mapped IPv6 address is shown in dotted
// IPv4 form; any other family, or a failed conversion, yields an empty string.
std::string address_text(const sockaddr_storage& addr) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    if (inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf)) return buf;
  } else if (addr.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      in_addr v4{};
      // A mapped address carries the IPv4 address in the last four of its sixteen bytes.
      std::memcpy(&v4, &v6->sin6_addr.s6_addr[12], 4);
      if (inet_ntop(AF_INET, &v4, buf, sizeof buf)) return buf;
    } else if (inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf)) {
      return buf;
    }
  }
  return "";
}

// Holds a duplicate descriptor of a stream's socket. Shutting the socket down through it ends both
// directions for every descriptor of that socket, so another thread's pending read or write stops
// waiting.
class LinuxBreaker final : public StreamBreaker {
 public:
  explicit LinuxBreaker(int fd) : fd_(fd) {}
  void shut_down() override { ::shutdown(fd_.get(), SHUT_RDWR); }

 private:
  Descriptor fd_;
};

class LinuxStream final : public TcpStream {
 public:
  explicit LinuxStream(int fd) : fd_(fd) {}

  // Tries recv first and polls only when nothing is ready. The deadline is fixed at entry, so all
  // retries share one timeout. One call returns at most one chunk.
  IoResult read(std::span<std::byte> out, std::chrono::milliseconds timeout) override {
    auto deadline = SteadyClock::now() + timeout;
    for (;;) {
      ssize_t n = ::recv(fd_.get(), out.data(), out.size(), MSG_DONTWAIT);
      if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n), {}};
      // With a non-empty buffer, a return of 0 means the peer closed its side in an orderly way.
      if (n == 0) return {IoStatus::Closed, 0, {}};
      int err = errno;
      if (err == EINTR) continue;
      if (err != EAGAIN && err != EWOULDBLOCK) return {IoStatus::Failed, 0, os_error_text(err)};
      int ready = wait_for(fd_.get(), POLLIN, deadline);
      if (ready == 0) return {IoStatus::TimedOut, 0, {}};
      if (ready < 0) return {IoStatus::Failed, 0, os_error_text(-ready)};
    }
  }

  // Keeps sending until all of data is out or the deadline passes. On timeout or failure, the
  // count returned tells how many bytes already went out.
  IoResult write(std::span<const std::byte> data, std::chrono::milliseconds timeout) override {
    auto deadline = SteadyClock::now() + timeout;
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n =
          ::send(fd_.get(), data.data() + done, data.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      // A send that returns 0 is treated like EAGAIN, so the loop waits for POLLOUT instead of
      // spinning.
      int err = n < 0 ? errno : EAGAIN;
      if (err == EINTR) continue;
      if (err != EAGAIN && err != EWOULDBLOCK) return {IoStatus::Failed, done, os_error_text(err)};
      int ready = wait_for(fd_.get(), POLLOUT, deadline);
      if (ready == 0) return {IoStatus::TimedOut, done, {}};
      if (ready < 0) return {IoStatus::Failed, done, os_error_text(-ready)};
    }
    return {IoStatus::Ok, done, {}};
  }

  std::string peer_address() override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
    return address_text(addr);
  }

  // F_DUPFD_CLOEXEC takes the lowest free descriptor number and sets close-on-exec on it in the
  // same step.
  std::expected<std::unique_ptr<StreamBreaker>, std::string> duplicate() override {
    int dup = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return std::unexpected(os_error_text(errno));
    return std::make_unique<LinuxBreaker>(dup);
  }

 private:
  Descriptor fd_;
};

class LinuxListener final : public TcpListener {
 public:
  LinuxListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}

  std::uint16_t port() const override { return port_; }

  // A null stream with no error means there is nothing to accept now: the timeout passed, the
  // connection vanished before accept4, the call was interrupted, or the peer's address is not IP.
  std::expected<std::unique_ptr<TcpStream>, AcceptError> accept(
      std::chrono::milliseconds timeout) override {
    int ready = wait_for(fd_.get(), POLLIN, SteadyClock::now() + timeout);
    if (ready == 0) return nullptr;
    if (ready < 0) return std::unexpected(AcceptError{false, os_error_text(-ready)});
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = ::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return nullptr;
      // exhausted marks running out of descriptors or memory, so callers can tell a passing
      // shortage from other failures.
      bool exhausted = err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
      return std::unexpected(AcceptError{exhausted, os_error_text(err)});
    }
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<LinuxStream>(fd);
  }

 private:
  Descriptor fd_;
  std::uint16_t port_;
};

class LinuxNetwork final : public Network {
 public:
  std::expected<std::unique_ptr<TcpListener>, std::string> listen_tcp(std::string_view address,
                                                                      std::uint16_t port,
                                                                      int backlog) override {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, std::string(address).c_str(), &addr.sin_addr) != 1) {
      return std::unexpected(fmt::format("Dirección no válida: {}", address));
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // owner closes the socket on each error return; release hands it to the listener only once
    // binding and listening have succeeded.
    Descriptor owner(fd);
    // Lets a restarted program take its port back from connections in TIME_WAIT; on Linux it
    // never shares a port with a socket that still listens.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
      return std::unexpected(os_error_text(errno));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    return std::make_unique<LinuxListener>(owner.release(), ntohs(bound.sin_port));
  }

  // Finds the local IPv4 address the system would use to reach destination by connecting a
  // datagram socket and reading back its bound address. It returns none if any step fails.
  std::optional<std::string> outbound_address(std::string_view destination,
                                              std::uint16_t port) override {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    Descriptor owner(fd);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(port);
    if (inet_pton(AF_INET, std::string(destination).c_str(), &dest.sin_addr) != 1) {
      return std::nullopt;
    }
    // Fixes the route and the source address; no datagram leaves.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest) != 0) return std::nullopt;
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
    std::string text = address_text(local);
    if (text.empty()) return std::nullopt;
    return text;
  }

  // Resolves a name to IPv4 and IPv6 address texts. Asking only for stream sockets keeps each
  // address from appearing again for every socket type. A lookup failure gives an empty list.
  std::vector<std::string> resolve_host(std::string_view name) override {
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(std::string(name).c_str(), "0", &hints, &list) != 0) return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
      sockaddr_storage addr{};
      // The copy is clamped so that an entry longer than sockaddr_storage cannot overrun addr.
      std::memcpy(&addr, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof addr));
      if (std::string text = address_text(addr); !text.empty()) out.push_back(std::move(text));
    }
    ::freeaddrinfo(list);
    return out;
  }

  // Lists the IPv4 addresses of interfaces that are up. Loopback is not filtered out, and a
  // failure gives an empty list.
  std::vector<std::string> interface_addresses() override {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
      sockaddr_storage addr{};
      // Only IPv4 entries reach this point, so copying sizeof(sockaddr_in) bytes is exactly the
      // entry's size.
      std::memcpy(&addr, i->ifa_addr, sizeof(sockaddr_in));
      if (std::string text = address_text(addr); !text.empty()) out.push_back(std::move(text));
    }
    ::freeifaddrs(list);
    return out;
  }
};

}  // namespace

Network& system_network() {
  static ProcessLifetime<LinuxNetwork> network;
  return network.get();
}

}  // namespace mercavo::platform
