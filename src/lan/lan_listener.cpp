/*
 * Binds the first port of a range that accepts a listen, publishes it in the shared LAN record and
 * then accepts connections until stop is requested. A connection is refused when its peer address
 * already holds the per-peer limit; when too many are open, the oldest connection still in its
 * challenge is shut down through its duplicate handle. Admission raises the peer's count and the
 * open count and records a pending entry, then a detached thread runs run_lan_connection, which
 * serves the session and undoes those same records. forget_connection undoes them when no thread
 * could start.
 */
#include "lan/lan_listener.hpp"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/stop_pause.hpp"

namespace mercavo {
namespace {

// Undoes an admission whose thread could not start.
void forget_connection(LanShared& lan, const std::string& peer, std::uint64_t id) {
  lan.open_connections.fetch_sub(1);
  {
    std::lock_guard lock(lan.pending_peers_mutex);
    retain_other_peers(lan.pending_peers, id);
  }
  std::lock_guard lock(lan.peer_counts_mutex);
  // The peer's count is lowered only when it is positive, so a missing or zero entry is left
  // untouched.
  if (auto it = lan.peer_counts.find(peer); it != lan.peer_counts.end() && it->second > 0) {
    --it->second;
  }
}

}  // namespace

// The socket is moved into the session; any exception becomes internal_failure, so the bookkeeping
// below still runs on every path.
void run_lan_connection(LanConnection connection, platform::RandomSource& random,
                        const LanTimings& timings) {
  LanShared& lan = *connection.lan;
  std::expected<void, std::string> outcome;
  bool internal_failure = false;
  try {
    outcome = serve_lan_websocket(connection.lan, std::move(connection.socket), connection.id,
                                  random, timings);
  } catch (...) {
    internal_failure = true;
  }
  connection.socket.reset();
  // Undoes the listener's three admission records. The pending entry is already gone when the
  // challenge was passed, and erasing it again removes nothing.
  lan.open_connections.fetch_sub(1);
  {
    std::lock_guard lock(lan.pending_peers_mutex);
    retain_other_peers(lan.pending_peers, connection.id);
  }
  {
    std::lock_guard lock(lan.peer_counts_mutex);
    if (auto it = lan.peer_counts.find(connection.peer);
        it != lan.peer_counts.end() && it->second > 0) {
      --it->second;
    }
  }
  // A clean end leaves the shared error text as it was; only failures overwrite it.
  if (internal_failure) {
    set_lan_error(lan, fmt::format("{}: error interno (se cerró la conexión)", connection.peer));
  } else if (!outcome) {
    set_lan_error(lan, fmt::format("{}: {}", connection.peer, outcome.error()));
  }
}

void run_lan_listener(std::shared_ptr<LanShared> lan, LanListenerOptions options,
                      std::stop_token stop) {
  platform::Network& network = options.network ? *options.network : platform::system_network();
  platform::RandomSource& random = options.random ? *options.random : platform::system_random();

  std::unique_ptr<platform::TcpListener> listener;
  // Tries each port from first_port on and stops at the first that binds: 47830 with 10 ports
  // covers 47830 to 47839.
  for (int i = 0; i < options.port_count && !listener; ++i) {
    auto port = static_cast<std::uint16_t>(options.first_port + i);
    if (auto bound = network.listen_tcp(options.bind_address, port, options.backlog)) {
      listener = std::move(*bound);
    }
  }
  if (!listener) {
    set_lan_error(*lan, fmt::format("Los puertos {} a {} están ocupados", options.first_port,
                                    options.first_port + options.port_count - 1));
    return;
  }
  {
    // Published under port_mutex, where take_lan_status reads it.
    std::lock_guard lock(lan->port_mutex);
    lan->port = listener->port();
  }

  // Without a stop signal (the program's case) the accept waits need not wake up to look at it.
  const auto accept_wait = stop.stop_possible() ? options.stop_poll : std::chrono::minutes(10);
  while (!stop.stop_requested()) {
    auto accepted = listener->accept(accept_wait);
    if (!accepted) {
      // With descriptors exhausted the connection stays queued and the next accept fails at
      // once: pausing keeps this thread from spinning until some descriptor is released.
      pause_unless_stopped(
          *lan->clock,
          accepted.error().exhausted ? options.exhausted_backoff : options.failure_backoff, stop);
      continue;
    }
    std::unique_ptr<platform::TcpStream> socket = std::move(*accepted);
    // An accepted but empty socket is skipped.
    if (!socket) continue;
    std::string peer = socket->peer_address();

    {
      // With the limit at 3, a fourth connection from an address that already holds three is
      // dropped.
      std::lock_guard lock(lan->peer_counts_mutex);
      if (auto it = lan->peer_counts.find(peer);
          it != lan->peer_counts.end() && it->second >= options.per_peer_limit) {
        continue;  // closes the socket
      }
    }
    // With the threshold at 11, a connection arriving while 12 are open evicts the oldest pending
    // one. The evicted one still counts until its thread ends.
    if (lan->open_connections.load() > options.open_before_eviction) {
      std::lock_guard lock(lan->pending_peers_mutex);
      if (lan->pending_peers.empty()) continue;  // every served connection is past the challenge
      PendingPeer oldest = std::move(lan->pending_peers.front());
      lan->pending_peers.pop_front();
      // The shutdown goes through the duplicate because the original socket belongs to the evicted
      // connection's thread.
      if (oldest.duplicate) oldest.duplicate->shut_down();
    }
    // The id ties this connection to its pending entry, so it can later remove exactly that entry.
    std::uint64_t id = lan->next_connection_id.fetch_add(1);
    // A connection whose socket cannot be duplicated never enters the pending list, so it can
    // never be evicted.
    if (auto duplicate = socket->duplicate()) {
      std::lock_guard lock(lan->pending_peers_mutex);
      lan->pending_peers.push_back(PendingPeer{id, std::move(*duplicate)});
    }
    {
      std::lock_guard lock(lan->peer_counts_mutex);
      ++lan->peer_counts[peer];
    }
    // Raised before the thread starts, so that the decrement in run_lan_connection or
    // forget_connection always has a matching increment.
    lan->open_connections.fetch_add(1);
    LanConnection connection{peer, lan, std::move(socket), id};
    try {
      std::thread(run_lan_connection, std::move(connection), std::ref(random), options.timings)
          .detach();
    } catch (const std::system_error&) {
      // No thread to serve it: undo the admission; the socket closes with the lost record.
      forget_connection(*lan, peer, id);
    }
  }
}

}  // namespace mercavo
