#pragma once
// The network monitor: every 60 s it finds this computer's private IPv4 addresses (raising the
// LAN-report request when they change) and the categories of its network connections, and
// stores both in LanShared.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_call.hpp"
#include "lan/lan_shared.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/network.hpp"

namespace mercavo {

// The most addresses kept.
inline constexpr std::size_t kMostLocalAddresses = 4;
// Where the outbound probe points: any public address serves, since a UDP connect sends nothing.
inline constexpr std::string_view kProbeDestination = "1.1.1.1";
// How long the resolver may take with the computer's name before its addresses are left out.
inline constexpr std::chrono::milliseconds kNameLookupLimit{5'000};

struct NetworkMonitorOptions {
  platform::Network* network = nullptr;          // the system's sockets when null
  platform::Environment* environment = nullptr;  // the process environment when null
  platform::ChildProcesses* children = nullptr;  // the system's runner when null
  // The command that prints the connections' categories. Linux has no counterpart of the
  // Windows network category, so by default none runs and `network` stays absent.
  std::optional<platform::ChildRequest> category_command;
  std::chrono::milliseconds period{60'000};
  // Where the name lookups run, one at a time (a resolver that hangs holds one thread); the
  // lane that list_local_addresses() uses when null.
  std::shared_ptr<CallLane> lookup_lane;
  std::chrono::milliseconds lookup_limit = kNameLookupLimit;
};

// 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16, written as a plain dotted IPv4 address.
bool is_private_ipv4(std::string_view text);

// This computer's private IPv4 addresses, at most 4, in this order: the local address of a UDP
// socket connected toward a public address (the one used to reach the internet), then the
// addresses the resolver gives for the computer's name (COMPUTERNAME, else the host name), then
// the addresses of the interfaces that are up; repeats and everything not private left out.
// Never fails; what cannot be found is left out. The name lookup runs on `lookup_lane` and
// counts for nothing when the resolver has not answered within `lookup_limit` on `clock`.
std::vector<std::string> list_local_addresses(platform::Network& network,
                                              platform::Environment& environment,
                                              platform::Clock& clock, CallLane& lookup_lane,
                                              std::chrono::milliseconds lookup_limit);
// The system's, with the process's own lookup lane and the real clock.
std::vector<std::string> list_local_addresses();

// One pass: stores the addresses (raising lan_report_requested when they changed, order
// included) and the categories.
void run_network_pass(LanShared& lan, const NetworkMonitorOptions& options);

// The monitor thread's body: a pass at once, then one every period after the previous ended.
// Returns only when `stop` is requested (tests); the program never stops it.
void run_network_monitor(std::shared_ptr<LanShared> lan, NetworkMonitorOptions options = {},
                         std::stop_token stop = {});

}  // namespace mercavo
