#pragma once
// The LAN listener: binds the first free port of its range, admits connections under a limit per
// peer address and a total limit (evicting the oldest connection still in its challenge when
// too many are open), and serves each on a thread of its own.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "lan/lan_session.hpp"
#include "lan/lan_shared.hpp"
#include "platform/network.hpp"
#include "platform/random_source.hpp"

namespace mercavo {

struct LanListenerOptions {
  platform::Network* network = nullptr;      // the system's sockets when null
  platform::RandomSource* random = nullptr;  // the system's random source when null
  std::string bind_address = "0.0.0.0";
  std::uint16_t first_port = 47830;
  int port_count = 10;
  int backlog = 128;
  std::size_t per_peer_limit = 3;
  // A new connection evicts the oldest pending one when more than this many are open.
  std::size_t open_before_eviction = 11;
  // Pause after a failed accept when descriptors or memory ran out (the pending connection
  // would fail the same way at once), and after any other failure.
  std::chrono::milliseconds exhausted_backoff{100};
  std::chrono::milliseconds failure_backoff{5};
  // How often the accept wait looks at the stop signal.
  std::chrono::milliseconds stop_poll{200};
  LanTimings timings;
};

// One admitted connection, handed to its thread.
struct LanConnection {
  std::string peer;
  std::shared_ptr<LanShared> lan;
  std::unique_ptr<platform::TcpStream> socket;
  std::uint64_t id = 0;
};

// The listener thread's body. Returns when no port of the range can be bound (with the error
// in the LAN status) or when `stop` is requested (tests); the program never stops it.
void run_lan_listener(std::shared_ptr<LanShared> lan, LanListenerOptions options = {},
                      std::stop_token stop = {});

// A connection thread's body: serves the WebSocket session, then the bookkeeping of its end.
void run_lan_connection(LanConnection connection, platform::RandomSource& random,
                        const LanTimings& timings);

}  // namespace mercavo
