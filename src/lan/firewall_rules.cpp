/*
 * Builds the program's rules for nftables, ufw and firewalld, and reads each tool's output to tell
 * whether they are in place. An nft JSON listing is parsed into chains that hold their rules in
 * order. nft_ruleset_lets_ports_in judges each incoming IPv4 base chain from that parse.
 * nft_ruleset_changes turns the same parse into one batch that deletes every rule carrying the
 * program's comment and inserts fresh ones at the head of each chain that could stop the traffic.
 * The ufw and firewalld parts build argument lists or rich-rule strings and match status text line
 * by line against those same strings.
 */
#include "lan/firewall_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace mercavo {
namespace {

using Json = nlohmann::json;

// ---- nftables ----

Json private_sources_match() {
  // One prefix object per private source, in the order of kPrivateSources; arrays compare element
  // by element, so this order is part of the rule's identity.
  Json set = Json::array();
  for (std::string_view source : kPrivateSources) {
    // Each source must be written address/length: the text before the slash becomes addr and the
    // number after it becomes len.
    const std::size_t slash = source.find('/');
    set.push_back({{"prefix",
                    {{"addr", std::string(source.substr(0, slash))},
                     {"len", std::stoi(std::string(source.substr(slash + 1)))}}}});
  }
  return {{"match",
           {{"op", "=="},
            {"left", {{"payload", {{"protocol", "ip"}, {"field", "saddr"}}}}},
            {"right", {{"set", set}}}}}};
}

// Accepts `protocol` to the ports first..last from the private networks, as nft lists it back.
Json ports_rule(const char* protocol, int first, int last) {
  // Three statements in order: the source is in the private set, the destination port lies in
  // first..last, then accept with a null body. starts_with_ours compares a listed rule's expr to
  // this whole array by value.
  return Json::array({private_sources_match(),
                      {{"match",
                        {{"op", "=="},
                         {"left", {{"payload", {{"protocol", protocol}, {"field", "dport"}}}}},
                         {"right", {{"range", {first, last}}}}}}},
                      {{"accept", nullptr}}});
}

// The expressions of the two rules.
const Json& tcp_rule() {
  // Built once on first use and shared by every later call, so comparisons and inserts use the
  // identical expression.
  static const Json expr = ports_rule("tcp", kFirewallFirstPort, kFirewallLastPort);
  return expr;
}

const Json& udp_rule() {
  static const Json expr = ports_rule("udp", kFirewallFirstUdpPort, kFirewallLastUdpPort);
  return expr;
}

// One rule of a listing; handle is empty when the listing gives no integer handle, and
// nft_ruleset_changes cannot delete such a rule.
struct Rule {
  Json expr;
  std::optional<std::int64_t> handle;
  std::string comment;
  bool ours = false;      // carries the program's comment
  bool may_drop = false;  // has a verdict that can end the packet or send it elsewhere
};

struct Chain {
  std::string family, table, name;
  std::string hook;  // empty for a regular chain
  bool drop_policy = false;
  std::vector<Rule> rules;
};

// Searches every key at any depth, so a verdict nested inside a map counts too; jump and goto
// count because the chain they lead to may stop the packet.
bool holds_dropping_verdict(const Json& value) {
  if (value.is_object()) {
    for (const auto& [key, inner] : value.items()) {
      if (key == "drop" || key == "reject" || key == "queue" || key == "jump" || key == "goto") {
        return true;
      }
      if (holds_dropping_verdict(inner)) return true;
    }
  } else if (value.is_array()) {
    for (const auto& inner : value) {
      if (holds_dropping_verdict(inner)) return true;
    }
  }
  return false;
}

// A missing or non-string member reads as empty: an empty hook marks a regular chain, and an empty
// comment makes the rule foreign.
std::string text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The chains of the listing with their rules in order; none when it is not an nft listing.
std::optional<std::vector<Chain>> read_ruleset(std::string_view listing) {
  // Parsing without exceptions yields a discarded value on bad input, which is not an object, so
  // unreadable text gives nullopt.
  const Json parsed = Json::parse(listing, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto top = parsed.find("nftables");
  if (top == parsed.end() || !top->is_array()) return std::nullopt;
  std::vector<Chain> chains;
  const auto find_chain = [&](const std::string& family, const std::string& table,
                              const std::string& name) -> Chain* {
    for (Chain& c : chains) {
      if (c.family == family && c.table == table && c.name == name) return &c;
    }
    return nullptr;
  };
  for (const Json& entry : *top) {
    // Each entry is an object with one key naming its kind; entries of other kinds, such as
    // tables, are skipped.
    if (!entry.is_object() || entry.size() != 1) continue;
    const std::string& kind = entry.begin().key();
    const Json& body = entry.begin().value();
    if (!body.is_object()) continue;
    if (kind == "chain") {
      Chain c;
      c.family = text_member(body, "family");
      c.table = text_member(body, "table");
      c.name = text_member(body, "name");
      c.hook = text_member(body, "hook");
      c.drop_policy = text_member(body, "policy") == "drop";
      if (find_chain(c.family, c.table, c.name) == nullptr) chains.push_back(std::move(c));
    } else if (kind == "rule") {
      Chain* chain = find_chain(text_member(body, "family"), text_member(body, "table"),
                                text_member(body, "chain"));
      if (chain == nullptr) continue;  // nft lists every chain before its rules
      Rule r;
      if (auto it = body.find("expr"); it != body.end()) r.expr = *it;
      if (auto it = body.find("handle"); it != body.end() && it->is_number_integer()) {
        r.handle = it->get<std::int64_t>();
      }
      r.comment = text_member(body, "comment");
      r.ours = r.comment == kFirewallRuleComment;
      r.may_drop = holds_dropping_verdict(r.expr);
      chain->rules.push_back(std::move(r));
    }
  }
  return chains;
}

// A base chain that an IPv4 packet for this computer passes on its way in: on the device
// (netdev and inet ingress), through a bridge the device may be a port of, before routing
// (prerouting) and at local delivery (input). An accept in one chain does not spare it the
// others, so each of them must let it through.
bool sees_incoming_ipv4(const Chain& c) {
  // For example, an inet chain on the input hook counts, an ip chain on output does not, and no
  // ip6 chain counts.
  if (c.family == "ip" || c.family == "inet") {
    return c.hook == "ingress" || c.hook == "prerouting" || c.hook == "input";
  }
  if (c.family == "netdev") return c.hook == "ingress";
  if (c.family == "bridge") return c.hook == "prerouting" || c.hook == "input";
  return false;
}

// The chain starts with the program's two rules (in either order, copies included).
bool starts_with_ours(const Chain& c) {
  // Only the leading run of the program's rules counts. Ours TCP, then a foreign rule, then ours
  // UDP gives false, because the foreign rule is reached before the UDP accept.
  bool tcp = false, udp = false;
  for (const Rule& r : c.rules) {
    if (!r.ours) break;
    if (r.expr == tcp_rule()) tcp = true;
    if (r.expr == udp_rule()) udp = true;
  }
  return tcp && udp;
}

// Whether anything in the chain, leaving the program's rules aside, may stop the traffic.
bool would_drop(const Chain& c) {
  // A drop policy alone is enough. Among the rules, only foreign ones with a possibly stopping
  // verdict count, so an accepting chain whose rules only accept gives false.
  return c.drop_policy ||
         std::ranges::any_of(c.rules, [](const Rule& r) { return !r.ours && r.may_drop; });
}

// The object has no handle or index, so an insert command places the rule at the chain's head.
Json rule_object(const Chain& c, const Json& expr) {
  return {{"family", c.family},
          {"table", c.table},
          {"chain", c.name},
          {"comment", kFirewallRuleComment},
          {"expr", expr}};
}

// ---- ufw ----

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // With no newline left, find gives npos and the min takes the rest of the text; "a\nb\n" gives
    // "a" and "b", with no empty last line.
    const std::size_t end = std::min(text.find('\n'), text.size());
    out.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// A chain passes when it is not on an incoming IPv4 path, begins with both program rules, or could
// not stop the traffic. A listing with no chains lets the ports in.
std::optional<bool> nft_ruleset_lets_ports_in(std::string_view listing) {
  const auto chains = read_ruleset(listing);
  if (!chains) return std::nullopt;
  return std::ranges::all_of(*chains, [](const Chain& c) {
    return !sees_incoming_ipv4(c) || starts_with_ours(c) || !would_drop(c);
  });
}

// The deletes come first and use this listing's handles, removing every rule with the program's
// comment. Only then do the inserts add the two rules back, so a chain that would not drop the
// traffic ends up with none.
std::optional<std::string> nft_ruleset_changes(std::string_view listing) {
  const auto chains = read_ruleset(listing);
  if (!chains) return std::nullopt;
  Json commands = Json::array();
  for (const Chain& c : *chains) {
    for (const Rule& r : c.rules) {
      if (!r.ours || !r.handle) continue;
      commands.push_back({{"delete",
                           {{"rule",
                             {{"family", c.family},
                              {"table", c.table},
                              {"chain", c.name},
                              {"handle", *r.handle}}}}}});
    }
  }
  for (const Chain& c : *chains) {
    if (!sees_incoming_ipv4(c) || !would_drop(c)) continue;
    // Each insert goes to the head: the TCP rule ends up first, then the UDP rule.
    commands.push_back({{"insert", {{"rule", rule_object(c, udp_rule())}}}});
    commands.push_back({{"insert", {{"rule", rule_object(c, tcp_rule())}}}});
  }
  // An empty string means nothing to delete and no chain to open, as distinct from nullopt for an
  // unreadable listing.
  if (commands.empty()) return std::string();
  return Json{{"nftables", commands}}.dump();
}

// Two allow commands per source, TCP then UDP, each port range written first:last, each with the
// program's comment.
std::vector<std::vector<std::string>> ufw_allow_commands() {
  std::vector<std::vector<std::string>> out;
  const std::string tcp = fmt::format("{}:{}", kFirewallFirstPort, kFirewallLastPort);
  const std::string udp = fmt::format("{}:{}", kFirewallFirstUdpPort, kFirewallLastUdpPort);
  const std::string comment(kFirewallRuleComment);
  for (std::string_view source : kPrivateSources) {
    out.push_back({"allow", "proto", "tcp", "from", std::string(source), "to", "any", "port", tcp,
                   "comment", comment});
    out.push_back({"allow", "proto", "udp", "from", std::string(source), "to", "any", "port", udp,
                   "comment", comment});
  }
  return out;
}

std::vector<std::vector<std::string>> ufw_withdraw_commands() {
  // As earlier versions added them: no port, so every UDP port.
  std::vector<std::vector<std::string>> out;
  for (std::string_view source : kPrivateSources) {
    out.push_back({"delete", "allow", "proto", "udp", "from", std::string(source), "comment",
                   std::string(kFirewallRuleComment)});
  }
  return out;
}

// Blanks at both ends and every double quote are ignored, so ENABLED="yes" matches, while ENABLED
// = yes and a commented-out line do not.
bool ufw_config_enabled(std::string_view config) {
  for (std::string_view line : lines(config)) {
    std::string setting = trimmed(line);
    std::erase(setting, '"');
    if (setting == "ENABLED=yes") return true;
  }
  return false;
}

bool ufw_status_active(std::string_view status) {
  for (std::string_view line : lines(status)) {
    if (trimmed(line) == "Status: active") return true;
  }
  return false;
}

bool ufw_status_lists_the_rules(std::string_view status) {
  if (!ufw_status_active(status)) return false;
  // Rows: "To  Action  From  [# comment]", the action one word or two ("ALLOW IN").
  std::vector<std::pair<std::string, std::string>> allowed;
  for (std::string_view line : lines(status)) {
    const auto w = words(line);
    // For the row "F:L/tcp ALLOW IN S # comment" the words are To, ALLOW, IN and S, so the source
    // is w[3]; without IN it is w[2].
    if (w.size() < 3 || w[1] != "ALLOW") continue;
    const std::size_t from = w[2] == "IN" ? 3 : 2;
    // The comment is not checked, so a matching rule added by hand counts as the program's.
    if (from < w.size()) allowed.emplace_back(w[0], w[from]);
  }
  // The To column must equal this text exactly: the range as first:last followed by the protocol.
  const std::string tcp = fmt::format("{}:{}/tcp", kFirewallFirstPort, kFirewallLastPort);
  const std::string udp = fmt::format("{}:{}/udp", kFirewallFirstUdpPort, kFirewallLastUdpPort);
  return std::ranges::all_of(kPrivateSources, [&](std::string_view source) {
    const std::string from(source);
    return std::ranges::find(allowed, std::pair(tcp, from)) != allowed.end() &&
           std::ranges::find(allowed, std::pair(udp, from)) != allowed.end();
  });
}

// firewalld_lists_the_rules searches the rich-rule listing for exactly these strings.
std::vector<std::string> firewalld_rich_rules() {
  std::vector<std::string> out;
  for (std::string_view source : kPrivateSources) {
    out.push_back(fmt::format(
        "rule family=\"ipv4\" source address=\"{}\" port port=\"{}-{}\" protocol=\"tcp\" accept",
        source, kFirewallFirstPort, kFirewallLastPort));
    out.push_back(fmt::format(
        "rule family=\"ipv4\" source address=\"{}\" port port=\"{}-{}\" protocol=\"udp\" accept",
        source, kFirewallFirstUdpPort, kFirewallLastUdpPort));
  }
  return out;
}

std::vector<std::string> firewalld_earlier_rich_rules() {
  // As earlier versions added them: a protocol element instead of a port, so every UDP port.
  std::vector<std::string> out;
  for (std::string_view source : kPrivateSources) {
    out.push_back(fmt::format(
        "rule family=\"ipv4\" source address=\"{}\" protocol value=\"udp\" accept", source));
  }
  return out;
}

// Zone names are the lines that start in the first column; indented lines are skipped, so a single
// default-zone line also passes.
std::vector<std::string> firewalld_zone_names(std::string_view active_zones) {
  std::vector<std::string> out;
  for (std::string_view line : lines(active_zones)) {
    if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
    std::string name = trimmed(line);
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

// Every expected rule must appear as a whole trimmed line; other rules in the zone do not matter.
bool firewalld_lists_the_rules(std::string_view rich_rules) {
  std::vector<std::string> listed;
  for (std::string_view line : lines(rich_rules)) listed.push_back(trimmed(line));
  return std::ranges::all_of(firewalld_rich_rules(), [&](const std::string& rule) {
    return std::ranges::find(listed, rule) != listed.end();
  });
}

}  // namespace mercavo
