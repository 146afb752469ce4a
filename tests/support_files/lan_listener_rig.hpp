#pragma once
// A LAN listener on a free loopback port with short time limits, run on its own thread for one
// test and stopped at the end, after every connection thread let go of the shared record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "lan/lan_listener.hpp"
#include "records/json_value.hpp"

namespace mercavo::testing {

// A port no socket holds right now (the system's choice).
std::uint16_t free_tcp_port();

// Polls `condition` every millisecond, up to `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

// Short limits for tests: 600 ms for handshake and answer, 25 ms passes, pings every 300 ms.
LanTimings quick_timings();

class ListenerRig {
 public:
  explicit ListenerRig(LanListenerOptions options = {}, bool quick = true);
  ~ListenerRig();

  std::shared_ptr<LanShared> lan;
  std::uint16_t port = 0;

  std::optional<std::string> error();
  // Publishes a state into the latest-state cell as the live engine does.
  void publish(std::uint64_t seq, const JsonValue& state);
  // Waits until every connection thread ended (each holds a reference to the record).
  bool connections_ended(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::jthread thread_;
};

// {"items":[],"items_complete":true,"status":"selling","ticket_ref":ref,"total_cents":cents}
JsonValue sale_state(std::string ref, std::int64_t cents);

}  // namespace mercavo::testing
