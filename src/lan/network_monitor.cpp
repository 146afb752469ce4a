/*
 * Finds this computer's private IPv4 addresses and an optional network-category text, and stores
 * both in the shared LAN record. list_local_addresses gathers candidates from three sources in a
 * fixed order, drops repeats, then keeps the first private ones up to the cap. run_network_pass
 * writes the list under ips_mutex, raising lan_report_requested only when it changed, then stores
 * the category text under network_mutex. run_network_monitor repeats the pass until stop is
 * requested. Each platform service falls back to the system one when its option is null, so tests
 * can substitute every one.
 */
#include "lan/network_monitor.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include "base/stop_pause.hpp"
#include "base/text.hpp"

namespace mercavo {
namespace {

// The four numbers of a plain dotted IPv4 address (no leading zeros, each 0 to 255).
std::optional<std::array<int, 4>> parse_ipv4(std::string_view text) {
  std::array<int, 4> parts{};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    int value = 0;
    // The digits < 3 bound stops after three digits, so "1234" reads as 123 and then fails on the
    // leftover '4' where a dot is needed, and value cannot grow past 999.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    // Refuses a missing number, anything above 255 and a leading zero: "01" and "00" fail, while a
    // lone "0" passes because digits is 1.
    if (digits == 0 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
    parts[i] = value;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return parts;
}

std::string trim_ascii_space(std::string text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!text.empty() && is_space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  return text.substr(start);
}

std::optional<std::string> read_categories(const NetworkMonitorOptions& options) {
  if (!options.category_command) return std::nullopt;
  platform::ChildProcesses& children =
      options.children ? *options.children : platform::system_child_processes();
  // The runner's time limit bounds the wait: a hung command cannot stop the monitor.
  auto result = children.run(*options.category_command);
  if (!result) return std::nullopt;
  // An output that is only whitespace counts as no category, the same as a failed run.
  std::string text = trim_ascii_space(to_valid_utf8(result->out));
  if (text.empty()) return std::nullopt;
  return text;
}

// The lookups of the system's resolver made by list_local_addresses() and by every monitor
// that names no lane of its own.
CallLane& system_lookup_lane() {
  // A function-local static, created on first use and shared by every caller, so all default
  // lookups queue on this one lane.
  static CallLane lane;
  return lane;
}

}  // namespace

bool is_private_ipv4(std::string_view text) {
  auto ip = parse_ipv4(text);
  if (!ip) return false;
  auto [a, b, c, d] = *ip;
  (void)c;
  (void)d;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

std::vector<std::string> list_local_addresses(platform::Network& network,
                                              platform::Environment& environment,
                                              platform::Clock& clock, CallLane& lookup_lane,
                                              std::chrono::milliseconds lookup_limit) {
  std::vector<std::string> found;
  auto add = [&](std::string address) {
    // A linear search keeps first-seen order, which sets the priority among the sources.
    if (std::ranges::find(found, address) == found.end()) found.push_back(std::move(address));
  };
  if (auto outbound = network.outbound_address(kProbeDestination, 53)) add(*outbound);
  std::optional<std::string> name = environment.get("COMPUTERNAME");
  if (!name || name->empty()) name = environment.host_name();
  if (name && !name->empty()) {
    auto resolved = lookup_lane.call<std::vector<std::string>>(
        clock, lookup_limit, [&network, name = *name] { return network.resolve_host(name); });
    // When the lane gives no answer within lookup_limit, value_or turns that into an empty list,
    // so the name's addresses are simply left out.
    for (std::string& address : resolved.value_or(std::vector<std::string>{})) {
      add(std::move(address));
    }
  }
  for (std::string& address : network.interface_addresses()) add(std::move(address));

  std::vector<std::string> kept;
  for (std::string& address : found) {
    // The cap counts kept private addresses only, so public addresses early in the list use up no
    // slot.
    if (kept.size() == kMostLocalAddresses) break;
    if (is_private_ipv4(address)) kept.push_back(std::move(address));
  }
  return kept;
}

std::vector<std::string> list_local_addresses() {
  return list_local_addresses(platform::system_network(), platform::system_environment(),
                              platform::system_clock(), system_lookup_lane(), kNameLookupLimit);
}

void run_network_pass(LanShared& lan, const NetworkMonitorOptions& options) {
  platform::Network& network = options.network ? *options.network : platform::system_network();
  platform::Environment& environment =
      options.environment ? *options.environment : platform::system_environment();
  CallLane& lookups = options.lookup_lane ? *options.lookup_lane : system_lookup_lane();
  std::vector<std::string> addresses =
      list_local_addresses(network, environment, *lan.clock, lookups, options.lookup_limit);
  {
    std::lock_guard lock(lan.ips_mutex);
    // Whole vectors are compared, so a change of order alone also counts as a change.
    if (lan.ips != addresses) {
      lan.ips = std::move(addresses);
      // Set only when the list differs; an unchanged list leaves the flag as it was.
      lan.lan_report_requested.exchange(true);
    }
  }
  // The category command runs with no lock held, so a slow command does not block readers of ips
  // or network.
  std::optional<std::string> categories = read_categories(options);
  std::lock_guard lock(lan.network_mutex);
  // Stored even when absent, so a failed or empty run clears a previously found category.
  lan.network = std::move(categories);
}

void run_network_monitor(std::shared_ptr<LanShared> lan, NetworkMonitorOptions options,
                         std::stop_token stop) {
  while (!stop.stop_requested()) {
    run_network_pass(*lan, options);
    // The wait starts after the pass ends, so passes are spaced by the period plus the pass's own
    // duration.
    pause_unless_stopped(*lan->clock, options.period, stop);
  }
}

}  // namespace mercavo
