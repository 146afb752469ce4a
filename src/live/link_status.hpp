#pragma once
// How the link to the tablet is doing, as one snapshot taken under the engine's lock: for the web
// interface's link_status command, pairing's answer and the command-line modes. Never carries the
// link token or the LAN secret.

#include <cstdint>
#include <optional>
#include <string>

#include "lan/lan_shared.hpp"
#include "records/sale.hpp"

namespace mercavo {

struct LiveShared;

struct LinkStatus {
  bool linked = false;
  std::string org;
  std::string store;
  std::string register_name;  // JSON member "register"
  std::string device;
  std::string linked_at;
  std::optional<std::string> lost_reason;
  std::optional<std::string> last_push_at;
  std::optional<std::string> last_push_error;
  std::optional<std::int64_t> tablet_last_seen_ms;
  std::optional<SaleSnapshot> sent;
  bool test_running = false;
  std::string token_storage;  // "DPAPI" when linked
  std::optional<LanStatus> lan;
};

// Takes the state mutex (and, under it, the LanShared locks). Any thread; never waits.
LinkStatus get_link_status(LiveShared& live);

// The compact JSON object, members in the order of the record.
std::string serialize_link_status(const LinkStatus& status);

}  // namespace mercavo
