/*
 * Sockets of the in-memory network share its mutex, its map of per-address queues and its
 * condition variable: bind adds an empty queue keyed by the address text, send_to logs each
 * datagram and passes it to deliver unless the loss rule claims it, receive pops the socket's own
 * queue, and a socket's destructor erases that queue. With a virtual clock attached, receive never
 * blocks.
 */
#include "platform/fake/fake_udp.hpp"

namespace mercavo::platform {

class FakeUdpSocket final : public UdpSocket {
 public:
  FakeUdpSocket(FakeUdpNetwork& network, SocketAddress address)
      : network_(network), address_(address) {}
  // Erasing the entry drops any datagrams still queued, frees the address for a later bind and
  // makes deliver to it return false.
  ~FakeUdpSocket() override {
    std::lock_guard lock(network_.mutex_);
    network_.ports_.erase(address_.text());
  }

  std::expected<SocketAddress, std::string> local_address() override {
    std::lock_guard lock(network_.mutex_);
    if (network_.local_address_error) return std::unexpected(*network_.local_address_error);
    return address_;
  }

  std::expected<void, std::string> send_to(std::span<const std::uint8_t> bytes,
                                           const SocketAddress& to) override {
    FakeDatagram datagram{address_, to, {bytes.begin(), bytes.end()}};
    bool lost = false;
    {
      std::lock_guard lock(network_.mutex_);
      network_.sent_.push_back(datagram);
      // The loss rule runs while the network's mutex is held, so it must not call back into the
      // network, whose methods take that same non-recursive mutex.
      lost = network_.lose && network_.lose(datagram);
    }
    if (!lost) network_.deliver(std::move(datagram));
    return {};
  }

  std::expected<void, std::string> set_receive_timeout(std::chrono::milliseconds limit) override {
    std::lock_guard lock(network_.mutex_);
    if (network_.timeout_error) return std::unexpected(*network_.timeout_error);
    timeout_ = limit;
    return {};
  }

  std::expected<ReceivedDatagram, ReceiveError> receive(std::span<std::uint8_t> buffer) override {
    // The hook runs before the lock is taken, so it may send or deliver; the flag stops a receive
    // made inside the hook from running the hook again.
    if (network_.clock_ != nullptr && network_.before_receive && !network_.in_before_receive_) {
      network_.in_before_receive_ = true;
      network_.before_receive();
      network_.in_before_receive_ = false;
    }
    std::unique_lock lock(network_.mutex_);
    if (network_.receive_error) {
      std::string text = *network_.receive_error;
      network_.receive_error.reset();
      return std::unexpected(ReceiveError{.timed_out = false, .text = text});
    }
    auto key = address_.text();
    auto ready = [&] { return !network_.ports_[key].queue.empty(); };
    if (!ready()) {
      // The flood answers only when its period fits within this socket's limit: every 5 ms under
      // the default 1000 ms limit yields the junk after 5 ms of virtual time, while a 2000 ms
      // period falls through to a time-out.
      if (network_.clock_ != nullptr && network_.flood && network_.flood->to == address_ &&
          network_.flood->every <= timeout_) {
        FakeDatagram junk{network_.flood->from, address_, network_.flood->bytes};
        const auto every = network_.flood->every;
        lock.unlock();
        network_.clock_->advance(every);
        return copy_out(junk, buffer);
      }
      if (network_.clock_ != nullptr) {
        lock.unlock();
        network_.clock_->advance(timeout_);
        return std::unexpected(ReceiveError{.timed_out = true, .text = "tiempo agotado"});
      }
      // Without a clock, this waits in real time on arrived_, which deliver signals; false means
      // the limit passed with the queue still empty.
      if (!network_.arrived_.wait_for(lock, timeout_, ready))
        return std::unexpected(ReceiveError{.timed_out = true, .text = "tiempo agotado"});
    }
    auto& queue = network_.ports_[key].queue;
    FakeDatagram datagram = std::move(queue.front());
    queue.pop_front();
    return copy_out(datagram, buffer);
  }

 private:
  static ReceivedDatagram copy_out(const FakeDatagram& datagram, std::span<std::uint8_t> buffer) {
    ReceivedDatagram got;
    got.source = datagram.from;
    // A datagram longer than the buffer is cut: with 10 bytes and a 4-byte buffer, size is 4,
    // truncated is true and the rest is lost.
    got.truncated = datagram.bytes.size() > buffer.size();
    got.size = std::min(buffer.size(), datagram.bytes.size());
    std::copy_n(datagram.bytes.begin(), got.size, buffer.begin());
    return got;
  }

  FakeUdpNetwork& network_;
  SocketAddress address_;
  std::chrono::milliseconds timeout_{1000};
};

std::expected<std::unique_ptr<UdpSocket>, BindError> FakeUdpNetwork::bind(
    const SocketAddress& address) {
  std::lock_guard lock(mutex_);
  if (bind_error) return std::unexpected(BindError{.text = *bind_error});
  SocketAddress bound = address;
  // Port 0 takes the next number from 40000 upward; a number already bound is refused as in use,
  // not skipped.
  if (bound.port == 0) bound.port = next_port_++;
  if (ports_.contains(bound.text()))
    return std::unexpected(BindError{.in_use = true, .text = "Address already in use"});
  ports_[bound.text()];
  return std::make_unique<FakeUdpSocket>(*this, bound);
}

bool FakeUdpNetwork::deliver(FakeDatagram datagram) {
  {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(datagram.to.text());
    if (it == ports_.end()) return false;
    it->second.queue.push_back(std::move(datagram));
  }
  arrived_.notify_all();
  return true;
}

std::vector<FakeDatagram> FakeUdpNetwork::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

int FakeUdpNetwork::open_sockets() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(ports_.size());
}

}  // namespace mercavo::platform
