#pragma once
// What the tablet needs let in, and how each firewall tool states it: the LAN listener's TCP
// ports and the WebRTC sessions' UDP ports (tablet_ports.hpp), from private IPv4 networks only.
// Readers of what the tools report back: an nftables ruleset as `nft -j list ruleset` prints it,
// `ufw status`, `firewall-cmd --list-rich-rules` and `firewall-cmd --get-active-zones`. All of them
// are pure text in, answer out.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lan/tablet_ports.hpp"

namespace mercavo {

// Every rule the program adds carries this comment, so that it can find and replace its own.
inline constexpr std::string_view kFirewallRuleComment = "Mercavo Connector";
inline constexpr std::array<std::string_view, 3> kPrivateSources{"10.0.0.0/8", "172.16.0.0/12",
                                                                 "192.168.0.0/16"};
// The LAN listener's TCP ports.
inline constexpr int kFirewallFirstPort = kLanFirstPort;
inline constexpr int kFirewallLastPort = kLanLastPort;
// The WebRTC sessions' UDP ports.
inline constexpr int kFirewallFirstUdpPort = kRtcFirstPort;
inline constexpr int kFirewallLastUdpPort = kRtcLastPort;

// ---- nftables ----

// Whether traffic to the ports from private networks gets through every base chain that an
// incoming IPv4 packet passes, whatever its table or priority (ip and inet chains at the
// ingress, prerouting and input hooks, netdev chains at ingress, bridge chains at prerouting and
// input): each such chain either starts with the program's two accept rules, or drops nothing
// (accept policy, and no rule that drops, rejects, queues or jumps elsewhere). None when the
// listing cannot be read.
std::optional<bool> nft_ruleset_lets_ports_in(std::string_view listing);

// The `nft -j -f` input that removes the program's rules wherever they are and puts its two
// accept rules at the head of every one of those chains that would drop the traffic, in one
// transaction; empty when there is nothing to remove or add. None when the listing cannot be
// read.
std::optional<std::string> nft_ruleset_changes(std::string_view listing);

// ---- ufw ----

// The arguments of the `ufw` runs that add the rules, one run per rule.
std::vector<std::vector<std::string>> ufw_allow_commands();

// The arguments of the `ufw` runs that delete the rules earlier versions added (UDP on every port
// from each private network), one run per rule. Each names the program's comment, so a rule of
// the same shape that someone else added stays; ufw answers a rule that is not there with a
// notice and exit code 0.
std::vector<std::vector<std::string>> ufw_withdraw_commands();

// Whether ufw's configuration file says it is enabled (ENABLED=yes).
bool ufw_config_enabled(std::string_view config);

// Whether `ufw status` says the firewall is active.
bool ufw_status_active(std::string_view status);

// Whether `ufw status` lists every rule the program adds.
bool ufw_status_lists_the_rules(std::string_view status);

// ---- firewalld ----

// The rich rules the program adds to a zone, as firewalld writes them back.
std::vector<std::string> firewalld_rich_rules();

// The rich rules earlier versions added to a zone (UDP on every port from each private network),
// to be removed; firewalld warns about one that is not there and exits with code 0.
std::vector<std::string> firewalld_earlier_rich_rules();

// The zone names of `firewall-cmd --get-active-zones` (the lines that do not start with
// white space), in its order.
std::vector<std::string> firewalld_zone_names(std::string_view active_zones);

// Whether `firewall-cmd --list-rich-rules` holds every rich rule the program adds.
bool firewalld_lists_the_rules(std::string_view rich_rules);

}  // namespace mercavo
