/*
 * Stands in for the platform network so tests can drive connections, listeners and name lookups.
 * FakeNetwork keeps every scripted setting and counter under one mutex. connect() pushes a
 * FakeStream onto a pending queue, and Listener::accept pops it and wraps it in a Stream that the
 * program owns, while the test keeps its own shared pointer to the same FakeStream. Destroying the
 * Stream marks the program side closed. duplicate() hands out a Breaker that shuts both directions
 * and wakes a blocked read. Accept and read waits run on the injected Clock, while name lookups
 * wait in real time.
 */
#pragma once
// Sockets scripted by the test. A FakeStream is one connection: the test plays the client
// (sends bytes in, takes what the program wrote, closes its side) and the program's timed reads
// wait on the test's clock, so time limits run on virtual time. FakeNetwork hands out one
// listener whose accepts the test feeds, fails or leaves waiting, and scripted addresses.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/clock.hpp"
#include "platform/network.hpp"

namespace mercavo::platform {

// One connection shared by the test and the program; mutex_ guards every field, and changed_ wakes
// a read blocked on sent bytes, the client's close or a shutdown.
class FakeStream {
 public:
  FakeStream(Clock& clock, std::string peer) : clock_(clock), peer_(std::move(peer)) {}

  // Client side.
  void send(std::string_view bytes) {
    {
      std::lock_guard lock(mutex_);
      // Appending joins several sends, so one read may return bytes from more than one send, up to
      // the caller's buffer size.
      inbox_.append(bytes);
    }
    changed_.notify_all();
  }
  void close_client() {
    {
      std::lock_guard lock(mutex_);
      client_closed_ = true;
    }
    changed_.notify_all();
  }
  // What the program wrote so far (taken out).
  std::string take_output() {
    std::lock_guard lock(mutex_);
    // Leaves outbox_ empty, so each call returns only what was written since the previous call.
    return std::exchange(outbox_, {});
  }
  // Whether the program has read everything sent so far.
  bool input_taken() {
    std::lock_guard lock(mutex_);
    // Bytes a short read left behind stay at the front of inbox_, so this stays false until every
    // byte is consumed.
    return inbox_.empty();
  }
  bool closed_by_program() {
    std::lock_guard lock(mutex_);
    return program_closed_;
  }
  bool shut_down() {
    std::lock_guard lock(mutex_);
    return shut_down_;
  }
  // Writes fail from now on (a peer that stopped reading, a broken line).
  void fail_writes(std::string text) {
    std::lock_guard lock(mutex_);
    write_error_ = std::move(text);
  }

  // Program side.
  IoResult read(std::span<std::byte> out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns as soon as any of the three conditions holds; if none holds before the timeout, the
    // checks below fall through to TimedOut.
    clock_.wait_for(lock, changed_, timeout,
                    [&] { return !inbox_.empty() || client_closed_ || shut_down_; });
    // Shutdown is checked first, so unread bytes are not delivered once the stream is shut down.
    if (shut_down_) return {IoStatus::Failed, 0, "Connection reset by peer (os error 104)"};
    // Pending data wins over the client's close: after "abc" and close_client(), reads with a
    // 2-byte buffer return "ab", then "c", then Closed.
    if (!inbox_.empty()) {
      std::size_t n = std::min(out.size(), inbox_.size());
      std::memcpy(out.data(), inbox_.data(), n);
      inbox_.erase(0, n);
      return {IoStatus::Ok, n, {}};
    }
    if (client_closed_) return {IoStatus::Closed, 0, {}};
    return {IoStatus::TimedOut, 0, {}};
  }
  IoResult write(std::span<const std::byte> data) {
    std::lock_guard lock(mutex_);
    if (shut_down_) return {IoStatus::Failed, 0, "Broken pipe (os error 32)"};
    if (write_error_) return {IoStatus::Failed, 0, *write_error_};
    // Every write is taken whole, so the count returned always equals the span size.
    outbox_.append(reinterpret_cast<const char*>(data.data()), data.size());
    return {IoStatus::Ok, data.size(), {}};
  }
  void program_close() {
    std::lock_guard lock(mutex_);
    program_closed_ = true;
  }
  void shut_down_both() {
    {
      std::lock_guard lock(mutex_);
      shut_down_ = true;
    }
    // Wakes a read blocked in wait_for so it returns Failed at once instead of waiting out its
    // timeout.
    changed_.notify_all();
  }
  const std::string& peer() const { return peer_; }

 private:
  Clock& clock_;
  std::string peer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string inbox_;
  std::string outbox_;
  std::optional<std::string> write_error_;
  bool client_closed_ = false;
  bool program_closed_ = false;
  bool shut_down_ = false;
};

// changed_ is shared by accept waits and lookup waits, so a notify from connect or release_lookups
// wakes both, and each rechecks its own predicate.
class FakeNetwork final : public Network {
 public:
  explicit FakeNetwork(Clock& clock) : clock_(clock) {}

  // Script: ports that cannot be bound, the outbound probe's answer, resolver and interfaces.
  void set_busy_ports(std::set<std::uint16_t> ports) {
    std::lock_guard lock(mutex_);
    busy_ = std::move(ports);
  }
  void set_outbound(std::optional<std::string> address) {
    std::lock_guard lock(mutex_);
    outbound_ = std::move(address);
  }
  void set_resolved(std::string name, std::vector<std::string> addresses) {
    std::lock_guard lock(mutex_);
    resolved_[std::move(name)] = std::move(addresses);
  }
  void set_interfaces(std::vector<std::string> addresses) {
    std::lock_guard lock(mutex_);
    interfaces_ = std::move(addresses);
  }
  // Name lookups wait until release_lookups() (a resolver that does not answer).
  void hold_lookups() {
    std::lock_guard lock(mutex_);
    lookups_held_ = true;
  }
  void release_lookups() {
    {
      std::lock_guard lock(mutex_);
      lookups_held_ = false;
    }
    changed_.notify_all();
  }
  // Name lookups begun so far.
  int lookups() {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  // A new connection from `peer` for the listener; the test keeps the returned stream.
  std::shared_ptr<FakeStream> connect(std::string peer) {
    auto stream = std::make_shared<FakeStream>(clock_, std::move(peer));
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(stream);
    }
    changed_.notify_all();
    return stream;
  }
  // The next `count` accepts fail.
  void fail_accepts(int count, bool exhausted) {
    std::lock_guard lock(mutex_);
    failing_accepts_ = count;
    exhausted_ = exhausted;
  }
  int accept_calls() {
    std::lock_guard lock(mutex_);
    return accept_calls_;
  }
  std::vector<std::uint16_t> bind_attempts() {
    std::lock_guard lock(mutex_);
    return bind_attempts_;
  }

  std::expected<std::unique_ptr<TcpListener>, std::string> listen_tcp(std::string_view,
                                                                      std::uint16_t port,
                                                                      int) override {
    std::lock_guard lock(mutex_);
    bind_attempts_.push_back(port);
    // The port is recorded before the busy check, so refused binds also appear in bind_attempts();
    // the address and backlog arguments are ignored.
    if (busy_.contains(port)) return std::unexpected("Address already in use (os error 98)");
    // The listener keeps a reference to this network, so the FakeNetwork must outlive every
    // listener it hands out.
    return std::make_unique<Listener>(*this, port);
  }
  std::optional<std::string> outbound_address(std::string_view, std::uint16_t) override {
    std::lock_guard lock(mutex_);
    return outbound_;
  }
  std::vector<std::string> resolve_host(std::string_view name) override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so lookups() already includes a lookup that is still held.
    ++lookups_;
    changed_.wait(lock, [&] { return !lookups_held_; });  // real time: the resolver's own wait
    auto it = resolved_.find(std::string(name));
    // An unscripted name resolves to an empty list rather than an error.
    return it == resolved_.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> interface_addresses() override {
    std::lock_guard lock(mutex_);
    return interfaces_;
  }

 private:
  // Holds its own shared pointer to the FakeStream, so shut_down still reaches it after the
  // program's Stream is destroyed.
  class Breaker final : public StreamBreaker {
   public:
    explicit Breaker(std::shared_ptr<FakeStream> s) : stream_(std::move(s)) {}
    void shut_down() override { stream_->shut_down_both(); }

   private:
    std::shared_ptr<FakeStream> stream_;
  };

  class Stream final : public TcpStream {
   public:
    explicit Stream(std::shared_ptr<FakeStream> s) : stream_(std::move(s)) {}
    // Destroying the program's stream is what the test sees as closed_by_program().
    ~Stream() override { stream_->program_close(); }
    IoResult read(std::span<std::byte> out, std::chrono::milliseconds timeout) override {
      return stream_->read(out, timeout);
    }
    // The timeout is ignored because a fake write never blocks.
    IoResult write(std::span<const std::byte> data, std::chrono::milliseconds) override {
      return stream_->write(data);
    }
    std::string peer_address() override { return stream_->peer(); }
    std::expected<std::unique_ptr<StreamBreaker>, std::string> duplicate() override {
      return std::make_unique<Breaker>(stream_);
    }

   private:
    std::shared_ptr<FakeStream> stream_;
  };

  class Listener final : public TcpListener {
   public:
    Listener(FakeNetwork& net, std::uint16_t port) : net_(net), port_(port) {}
    std::uint16_t port() const override { return port_; }
    std::expected<std::unique_ptr<TcpStream>, AcceptError> accept(
        std::chrono::milliseconds timeout) override {
      std::unique_lock lock(net_.mutex_);
      ++net_.accept_calls_;
      // Scripted failures are used up before any wait or pending connection, and still count as
      // accept calls: with fail_accepts(2, true) and one connection pending, two accepts fail with
      // exhausted set and the third returns the connection.
      if (net_.failing_accepts_ > 0) {
        --net_.failing_accepts_;
        return std::unexpected(AcceptError{net_.exhausted_, "Too many open files (os error 24)"});
      }
      net_.clock_.wait_for(lock, net_.changed_, timeout, [&] { return !net_.pending_.empty(); });
      // A timeout with nothing pending is a success holding a null stream, not an AcceptError.
      if (net_.pending_.empty()) return nullptr;
      auto stream = net_.pending_.front();
      net_.pending_.pop_front();
      return std::make_unique<Stream>(std::move(stream));
    }

   private:
    FakeNetwork& net_;
    std::uint16_t port_;
  };

  Clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::uint16_t> busy_;
  std::optional<std::string> outbound_;
  std::map<std::string, std::vector<std::string>> resolved_;
  std::vector<std::string> interfaces_;
  std::deque<std::shared_ptr<FakeStream>> pending_;
  std::vector<std::uint16_t> bind_attempts_;
  // Failures still owed to accept; exhausted_ is reported with each of them.
  int failing_accepts_ = 0;
  bool exhausted_ = false;
  int accept_calls_ = 0;
  bool lookups_held_ = false;
  int lookups_ = 0;
};

}  // namespace mercavo::platform
