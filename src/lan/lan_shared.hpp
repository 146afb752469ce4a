#pragma once
// The state every direct channel to the paired tablet shares (LAN listener and sessions, WebRTC
// signalling and sessions, network monitor) and the live engine publishes into. Each field has
// its own guard; no operation holds two of these locks at once except take_lan_status. The lock
// order with the live engine: the LiveShared mutex may be held while one of these is taken, never
// the reverse.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/network.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace mercavo {

// The last published sale in its pushed form without `seq`, with its sequence number beside it.
struct LatestState {
  std::uint64_t seq = 0;
  std::optional<JsonValue> state;
};

// A read-only snapshot of LanShared, written as the `lan` member of the link status.
struct LanStatus {
  std::optional<std::uint16_t> port;
  std::vector<std::string> ips;
  std::uint64_t clients = 0;
  std::uint64_t rtc_clients = 0;
  std::optional<std::int64_t> last_direct_ago_s;
  bool ready = false;
  std::optional<std::string> last_client;
  std::optional<std::string> error;
  std::optional<std::string> network;
};

// A LAN connection that has not passed the challenge yet, with a second handle on its socket
// through which the listener can cut it. Dropping the entry closes that handle only.
struct PendingPeer {
  std::uint64_t id = 0;
  std::unique_ptr<platform::StreamBreaker> duplicate;
};

struct LanShared {
  // `ips` is the address list found at creation; `clock` serves every time reading of the record.
  LanShared(std::vector<std::string> addresses, platform::Clock& time_source)
      : clock(&time_source), ips(std::move(addresses)) {}

  platform::Clock* const clock;

  std::mutex lan_secret_mutex;
  std::optional<std::string> lan_secret;

  std::mutex last_client_mutex;
  std::optional<std::string> last_client;

  std::mutex error_mutex;
  std::optional<std::string> error_text;

  std::mutex network_mutex;
  std::optional<std::string> network;

  std::mutex ips_mutex;
  std::vector<std::string> ips;

  std::mutex latest_state_mutex;
  LatestState latest_state;

  std::atomic<std::size_t> clients{0};
  std::atomic<std::size_t> rtc_clients{0};

  // The LAN listener's connection bookkeeping: open connections per peer address (entries are
  // never removed), connections that can still be evicted (oldest first), ids, the open count.
  std::mutex peer_counts_mutex;
  std::map<std::string, std::size_t> peer_counts;
  std::mutex pending_peers_mutex;
  std::deque<PendingPeer> pending_peers;
  std::atomic<std::uint64_t> next_connection_id{1};
  std::atomic<std::size_t> open_connections{0};

  std::mutex last_direct_mutex;
  std::optional<std::int64_t> last_direct_ms;  // steady milliseconds

  std::mutex port_mutex;
  std::optional<std::uint16_t> port;

  std::atomic<bool> lan_report_requested{false};
};

void set_lan_error(LanShared& lan, std::string text);
// The tablet channels' key; an empty text counts as none (no tablet authenticates with it).
void set_lan_secret(LanShared& lan, std::optional<std::string> secret);
std::optional<std::string> get_lan_secret(LanShared& lan);
std::vector<std::string> get_lan_addresses(LanShared& lan);
// A tablet passed the challenge on a connection with this label (its IP address, or
// "tablet web (WebRTC)"): "{label} · {HH:MM:SS}" and the moment of direct contact.
void note_tablet_connection(LanShared& lan, std::string_view label);
// Removes every entry of `connection_id` from the queue (the caller holds pending_peers_mutex),
// keeping the others in order and closing the removed entries' duplicate handles.
void retain_other_peers(std::deque<PendingPeer>& pending, std::uint64_t connection_id);
LanStatus take_lan_status(LanShared& lan);
// The LanStatus object, members in their declared order.
void serialize_lan_status(const LanStatus& status, JsonWriter& w);

}  // namespace mercavo
