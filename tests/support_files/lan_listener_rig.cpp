/*
 * Runs a LAN listener on its own thread for one test, with short time limits and a port picked by
 * the system. The constructor waits until the listener reports a port or an error. The destructor
 * stops and joins the thread, then waits until only the rig still holds the shared record.
 */
#include "support_files/lan_listener_rig.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mercavo::testing {

std::uint16_t free_tcp_port() {
  // Binding to port 0 lets the system pick a free port, which getsockname reads back. The socket
  // is closed before returning, so the port is only known to be free at that moment.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is checked before the deadline. If it already holds, the call returns true at
  // once, even with a zero limit; otherwise it is polled every millisecond until just past the
  // deadline.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

LanTimings quick_timings() {
  LanTimings t;
  t.challenge_limit = std::chrono::milliseconds(600);
  t.min_answer_wait = std::chrono::milliseconds(100);
  t.pass = std::chrono::milliseconds(25);
  t.write_limit = std::chrono::milliseconds(1000);
  t.ping_interval = std::chrono::milliseconds(300);
  return t;
}

ListenerRig::ListenerRig(LanListenerOptions options, bool quick)
    : lan(std::make_shared<LanShared>(std::vector<std::string>{}, platform::system_clock())) {
  if (quick) options.timings = quick_timings();
  // When the options still name port 47830, they are changed to a single port picked by the
  // system.
  if (options.first_port == 47830) {
    options.first_port = free_tcp_port();
    options.port_count = 1;
  }
  options.stop_poll = std::chrono::milliseconds(20);
  thread_ = std::jthread(
      [shared = lan, options](std::stop_token stop) { run_lan_listener(shared, options, stop); });
  // This waits for the default 5 seconds. `port` stays 0 when neither a port nor an error appeared
  // in that time.
  eventually([&] {
    std::lock_guard lock(lan->port_mutex);
    return lan->port.has_value() || error().has_value();
  });
  std::lock_guard lock(lan->port_mutex);
  port = lan->port.value_or(0);
}

ListenerRig::~ListenerRig() {
  thread_.request_stop();
  thread_.join();
  // After the join, a use_count of 1 means only this rig's `lan` still refers to the record.
  connections_ended();
}

bool ListenerRig::connections_ended(std::chrono::milliseconds limit) {
  return eventually([&] { return lan.use_count() == 1; }, limit);
}

std::optional<std::string> ListenerRig::error() {
  std::lock_guard lock(lan->error_mutex);
  return lan->error_text;
}

void ListenerRig::publish(std::uint64_t seq, const JsonValue& state) {
  std::lock_guard lock(lan->latest_state_mutex);
  // The previous latest state is replaced whole, under its own mutex.
  lan->latest_state = {seq, state};
}

JsonValue sale_state(std::string ref, std::int64_t cents) {
  JsonValue s = JsonValue::object();
  s.set("items", JsonValue::array());
  s.set("items_complete", JsonValue::boolean(true));
  s.set("status", JsonValue::text("selling"));
  s.set("ticket_ref", JsonValue::text(std::move(ref)));
  s.set("total_cents", JsonValue::i64(cents));
  return s;
}

}  // namespace mercavo::testing
