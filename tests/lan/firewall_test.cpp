// The firewall rules with the tools scripted: what each manager is asked and told, how their
// answers read, and what the elevated helper's outcomes become. The real nftables and ufw are
// driven in network namespaces (netns_test.cpp); firewalld, which needs its own system bus and
// daemon, is only scripted here.

#include "lan/firewall.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "lan/firewall_rules.hpp"
#include "platform/fake/fake_files.hpp"
#include "support_files/child_results.hpp"
#include "support_files/stand_in_program.hpp"

namespace mercavo {
namespace {

using testing::exited;
using testing::not_installed;
using testing::ScriptedRunner;
using Answer = ScriptedRunner::Answer;

// ---- nftables listings ----

std::string listing(const std::string& entries) {
  // Wraps entries in the shape of a JSON ruleset listing from nft, with the metainfo entry first.
  // Empty entries give only the metainfo, and the comma is added only when entries exist.
  return R"({"nftables": [{"metainfo": {"version": "1.0.6", "json_schema_version": 1}})" +
         (entries.empty() ? "" : ", " + entries) + "]}";
}

// Builds a chain entry of type filter with handle 1 and the given policy. An empty hook still
// writes "hook": "", which the cases use for a chain without a hook. The priority defaults to 0.
std::string chain(const std::string& family, const std::string& table, const std::string& name,
                  const std::string& hook, const std::string& policy, int prio = 0) {
  return R"({"chain": {"family": ")" + family + R"(", "table": ")" + table + R"(", "name": ")" +
         name + R"(", "handle": 1, "type": "filter", "hook": ")" + hook + R"(", "prio": )" +
         std::to_string(prio) + R"(, "policy": ")" + policy + R"("}})";
}

// Builds one rule. expr goes in as raw JSON and must be an array, and the comment member appears
// only when one is given.
std::string rule(const std::string& family, const std::string& table, const std::string& name,
                 int handle, const std::string& expr, const std::string& comment = "") {
  return R"({"rule": {"family": ")" + family + R"(", "table": ")" + table + R"(", "chain": ")" +
         name + R"(", "handle": )" + std::to_string(handle) +
         (comment.empty() ? "" : R"(, "comment": ")" + comment + "\"") + R"(, "expr": )" + expr +
         "}}";
}

// Matches an IPv4 source in any of the three private networks: 10/8, 172.16/12 and 192.168/16.
const std::string kSources =
    R"({"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "saddr"}},
        "right": {"set": [{"prefix": {"addr": "10.0.0.0", "len": 8}},
                          {"prefix": {"addr": "172.16.0.0", "len": 12}},
                          {"prefix": {"addr": "192.168.0.0", "len": 16}}]}}})";
// TCP to destination ports 47830 to 47839 from the private sources, then accept. kOurUdp below is
// the same rule for UDP ports 47840 to 47849.
const std::string kOurTcp = "[" + kSources +
                            R"(, {"match": {"op": "==", "left": {"payload": {"protocol": "tcp",
                             "field": "dport"}}, "right": {"range": [47830, 47839]}}},
                             {"accept": null}])";
const std::string kOurUdp = "[" + kSources +
                            R"(, {"match": {"op": "==", "left": {"payload": {"protocol": "udp",
                             "field": "dport"}}, "right": {"range": [47840, 47849]}}},
                             {"accept": null}])";
// A rule with a drop verdict, for TCP port 22.
const std::string kSshDrop =
    R"([{"match": {"op": "==", "left": {"payload": {"protocol": "tcp", "field": "dport"}},
        "right": 22}}, {"drop": null}])";
// Accepts established and related connections and never drops. A chain with only such rules still
// lets the ports in.
const std::string kEstablished =
    R"([{"match": {"op": "in", "left": {"ct": {"key": "state"}},
        "right": ["established", "related"]}}, {"accept": null}])";
// Has no verdict, so it neither lets in nor stops anything.
const std::string kCounter = R"([{"counter": {"packets": 0, "bytes": 0}}])";
// A verdict map whose only entry drops, so the drop hides inside the map instead of appearing as a
// plain verdict.
const std::string kMap =
    R"([{"vmap": {"key": {"ct": {"key": "state"}}, "data": {"set": [["invalid", {"drop": null}]]}}}])";
// Jumps to a chain the listing does not show, so what happens after the jump cannot be known.
const std::string kJump = R"([{"jump": {"target": "mas"}}])";
const std::string kAcceptAll = R"([{"accept": null}])";
// The comment carried by the program's rules. The case "our comment on other rules" shows that the
// comment alone does not make a rule one of the program's.
const std::string kOurs = "Mercavo Connector";

// The program's two rules at the head of a chain, with handles `handle` and `handle` + 1.
std::string ours_in(const std::string& family, const std::string& table, const std::string& name,
                    int handle = 20) {
  // Adds TCP at handle and UDP at handle + 1, in that order. So a chain listed just before them
  // has the program's pair at its head.
  return rule(family, table, name, handle, kOurTcp, kOurs) + "," +
         rule(family, table, name, handle + 1, kOurUdp, kOurs);
}

// Asks whether every chain that an incoming IPv4 packet meets lets the program's ports through.
// nullopt means the text could not be read as a listing at all.
TEST(NftRuleset, WhetherEveryInputChainLetsThePortsInTable) {
  const std::string guard = chain("inet", "guardia", "input", "input", "drop");
  const std::string open = chain("inet", "abierta", "input", "input", "accept");
  struct Case {
    const char* what;
    std::string text;
    std::optional<bool> lets_in;
  };
  // In a drop-policy chain, both program rules must come ahead of any rule that drops, in listing
  // order: handles do not count, so kEstablished at handle 2 listed after them is fine. The TCP
  // rule alone is not enough. In an accept-policy chain, a drop, a verdict map that drops or a
  // jump counts as closed. Input, prerouting and ingress chains in inet, ip, netdev and bridge
  // matter. ip6, arp, output, forward, postrouting and chains without a hook do not.
  const Case cases[] = {
      {"not a listing", "Error: Operation not permitted", std::nullopt},
      {"no nftables member", R"({"otra": []})", std::nullopt},
      {"an empty ruleset", listing(""), true},
      {"a drop policy", listing(guard), false},
      {"a drop policy after ours",
       listing(guard + "," + rule("inet", "guardia", "input", 5, kOurTcp, kOurs) + "," +
               rule("inet", "guardia", "input", 6, kOurUdp, kOurs) + "," +
               rule("inet", "guardia", "input", 2, kEstablished)),
       true},
      {"only our TCP rule",
       listing(guard + "," + rule("inet", "guardia", "input", 5, kOurTcp, kOurs)), false},
      {"a drop ahead of ours",
       listing(guard + "," + rule("inet", "guardia", "input", 7, kSshDrop) + "," +
               rule("inet", "guardia", "input", 5, kOurTcp, kOurs) + "," +
               rule("inet", "guardia", "input", 6, kOurUdp, kOurs)),
       false},
      {"our comment on other rules",
       listing(guard + "," + rule("inet", "guardia", "input", 5, kSshDrop, kOurs) + "," +
               rule("inet", "guardia", "input", 6, kOurUdp, kOurs)),
       false},
      {"accept policy, a rule that drops",
       listing(open + "," + rule("inet", "abierta", "input", 2, kSshDrop)), false},
      {"accept policy, a verdict map that drops",
       listing(open + "," + rule("inet", "abierta", "input", 2, kMap)), false},
      {"accept policy, a jump", listing(open + "," + rule("inet", "abierta", "input", 2, kJump)),
       false},
      {"accept policy, accepts and counters",
       listing(open + "," + rule("inet", "abierta", "input", 2, kEstablished) + "," +
               rule("inet", "abierta", "input", 3, kCounter)),
       true},
      {"an iptables-style ip table that drops",
       listing(chain("ip", "filter", "INPUT", "input", "drop")), false},
      {"IPv6 only", listing(chain("ip6", "filter", "INPUT", "input", "drop")), true},
      {"another hook", listing(chain("inet", "guardia", "salida", "output", "drop")), true},
      {"a regular chain that drops", listing(chain("inet", "guardia", "mas", "", "drop")), true},
      // Several tables and chains: an accept ends only its own chain, so every chain that an
      // incoming packet meets must let it through, whatever its table, family or priority.
      {"another table drops beside an open one", listing(open + "," + guard), false},
      {"another table drops by a rule",
       listing(open + "," + chain("inet", "otra", "input", "input", "accept") + "," +
               rule("inet", "otra", "input", 2, kSshDrop)),
       false},
      {"ours in one dropping table, not in the other",
       listing(guard + "," + ours_in("inet", "guardia", "input") + "," +
               chain("ip", "filter", "INPUT", "input", "drop")),
       false},
      {"ours in every dropping table, one open",
       listing(guard + "," + ours_in("inet", "guardia", "input") + "," +
               chain("ip", "filter", "INPUT", "input", "drop") + "," +
               ours_in("ip", "filter", "INPUT") + "," + open),
       true},
      {"a chain accepting all ahead of one that drops",
       listing(chain("inet", "guardia", "primero", "input", "accept", -10) + "," +
               rule("inet", "guardia", "primero", 2, kAcceptAll) + "," +
               chain("inet", "guardia", "segundo", "input", "drop", 10)),
       false},
      {"ours ahead, in a chain of lower priority only",
       listing(chain("inet", "guardia", "primero", "input", "accept", -10) + "," +
               ours_in("inet", "guardia", "primero") + "," +
               chain("inet", "guardia", "segundo", "input", "drop", 10)),
       false},
      {"ours in the chain of higher priority that drops",
       listing(chain("inet", "guardia", "primero", "input", "accept", -10) + "," +
               rule("inet", "guardia", "primero", 2, kAcceptAll) + "," +
               chain("inet", "guardia", "segundo", "input", "drop", 10) + "," +
               ours_in("inet", "guardia", "segundo")),
       true},
      {"prerouting drops", listing(chain("inet", "crudo", "pre", "prerouting", "drop", -300)),
       false},
      {"prerouting drops, ours at its head",
       listing(chain("ip", "crudo", "pre", "prerouting", "drop", -300) + "," +
               ours_in("ip", "crudo", "pre")),
       true},
      {"ingress drops", listing(chain("inet", "entrada", "ing", "ingress", "drop")), false},
      {"a device's ingress drops", listing(chain("netdev", "filtro", "eth0", "ingress", "drop")),
       false},
      {"a bridge's input drops", listing(chain("bridge", "puente", "input", "input", "drop")),
       false},
      {"forward, output and postrouting drop",
       listing(chain("inet", "guardia", "reenvio", "forward", "drop") + "," +
               chain("inet", "guardia", "salida", "output", "drop") + "," +
               chain("ip", "nat", "POSTROUTING", "postrouting", "drop", 100)),
       true},
      {"IPv6 and ARP drop beside an open IPv4 table",
       listing(chain("ip6", "filter", "INPUT", "input", "drop") + "," +
               chain("arp", "filter", "input", "input", "drop") + "," +
               chain("ip", "filter", "INPUT", "input", "accept")),
       true},
      {"the program's own table alone",
       listing(chain("inet", "mercavo_connector", "input", "input", "accept", -10) + "," +
               ours_in("inet", "mercavo_connector", "input")),
       true},
      {"the program's own table beside one that drops",
       listing(chain("inet", "mercavo_connector", "input", "input", "accept", -10) + "," +
               ours_in("inet", "mercavo_connector", "input") + "," + guard),
       false},
  };
  // Prints the case's description beside a mismatch, since every row shares one expectation.
  for (const Case& c : cases) {
    EXPECT_EQ(nft_ruleset_lets_ports_in(c.text), c.lets_in) << c.what;
  }
}

// The changes in short: "delete family table chain handle" and "insert family table chain
// tcp|udp" (which of the program's two rules).
std::vector<std::string> change_lines(const std::string& listing_text) {
  // Turns the change set into short lines. nullopt becomes "unreadable", and an empty string
  // becomes no lines, so the tables can tell "nothing to do" from "cannot tell".
  const auto changes = nft_ruleset_changes(listing_text);
  if (!changes) return {"unreadable"};
  if (changes->empty()) return {};
  const nlohmann::json commands = nlohmann::json::parse(*changes)["nftables"];
  std::vector<std::string> out;
  for (const auto& command : commands) {
    // Each command object has one member, named by its verb, so the first key is the verb.
    const std::string verb = command.begin().key();
    const nlohmann::json& r = command.begin().value()["rule"];
    std::string line = verb + " " + r["family"].get<std::string>() + " " +
                       r["table"].get<std::string>() + " " + r["chain"].get<std::string>();
    if (verb == "delete") {
      line += " " + std::to_string(r["handle"].get<int>());
    } else {
      // The expressions are compared as parsed JSON, so spacing does not matter. Any other
      // expression shows as " ?", and a missing or different comment is noted.
      line += r["expr"] == nlohmann::json::parse(kOurTcp)   ? " tcp"
              : r["expr"] == nlohmann::json::parse(kOurUdp) ? " udp"
                                                            : " ?";
      if (r["comment"] != kOurs) line += " without our comment";
    }
    out.push_back(line);
  }
  return out;
}

// The program's rules are first deleted by handle wherever they stand, even at the head of a chain
// that drops. Then each chain that would drop gets UDP inserted, then TCP. Because insert puts a
// rule at a chain's head, TCP ends up first. In the first case, the accept chain with an SSH drop,
// prerouting, both ingress chains and the bridge input get pairs. Output, forward, ip6 and arp
// chains get nothing.
TEST(NftRuleset, ChangesBesideOtherTablesAndChainsTable) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string text;
    Lines changes;
  };
  const Case cases[] = {
      {"every family and hook",
       listing(chain("inet", "mercavo_connector", "input", "input", "accept", -10) + "," +
               ours_in("inet", "mercavo_connector", "input", 4) + "," +
               chain("inet", "guardia", "input", "input", "drop") + "," +
               chain("inet", "abierta", "input", "input", "accept") + "," +
               chain("ip", "filter", "INPUT", "input", "accept") + "," +
               rule("ip", "filter", "INPUT", 9, kSshDrop) + "," +
               chain("inet", "crudo", "pre", "prerouting", "drop", -300) + "," +
               chain("inet", "entrada", "ing", "ingress", "drop") + "," +
               chain("netdev", "filtro", "eth0", "ingress", "drop") + "," +
               chain("bridge", "puente", "input", "input", "drop") + "," +
               chain("inet", "guardia", "salida", "output", "drop") + "," +
               chain("inet", "guardia", "reenvio", "forward", "drop") + "," +
               chain("ip6", "filter", "INPUT", "input", "drop") + "," +
               chain("arp", "filter", "input", "input", "drop")),
       Lines{"delete inet mercavo_connector input 4", "delete inet mercavo_connector input 5",
             "insert inet guardia input udp", "insert inet guardia input tcp",
             "insert ip filter INPUT udp", "insert ip filter INPUT tcp",
             "insert inet crudo pre udp", "insert inet crudo pre tcp",
             "insert inet entrada ing udp", "insert inet entrada ing tcp",
             "insert netdev filtro eth0 udp", "insert netdev filtro eth0 tcp",
             "insert bridge puente input udp", "insert bridge puente input tcp"}},
      {"a chain accepting all ahead of one that drops",
       listing(chain("inet", "guardia", "primero", "input", "accept", -10) + "," +
               rule("inet", "guardia", "primero", 2, kAcceptAll) + "," +
               chain("inet", "guardia", "segundo", "input", "drop", 10)),
       Lines{"insert inet guardia segundo udp", "insert inet guardia segundo tcp"}},
      {"ours in the chain that no longer drops, not in the one that does",
       listing(chain("inet", "vieja", "input", "input", "accept", -10) + "," +
               ours_in("inet", "vieja", "input", 7) + "," +
               chain("ip", "filter", "INPUT", "input", "drop", 10)),
       Lines{"delete inet vieja input 7", "delete inet vieja input 8", "insert ip filter INPUT udp",
             "insert ip filter INPUT tcp"}},
      {"ours already at the head of each dropping chain: put back as they were",
       listing(chain("inet", "guardia", "input", "input", "drop") + "," +
               ours_in("inet", "guardia", "input", 5) + "," +
               chain("ip", "filter", "INPUT", "input", "drop") + "," +
               ours_in("ip", "filter", "INPUT", 9)),
       Lines{"delete inet guardia input 5", "delete inet guardia input 6",
             "delete ip filter INPUT 9", "delete ip filter INPUT 10",
             "insert inet guardia input udp", "insert inet guardia input tcp",
             "insert ip filter INPUT udp", "insert ip filter INPUT tcp"}},
      {"only chains nothing of ours is needed in",
       listing(chain("inet", "guardia", "salida", "output", "drop") + "," +
               chain("ip6", "filter", "INPUT", "input", "drop") + "," +
               chain("inet", "abierta", "input", "input", "accept") + "," +
               rule("inet", "abierta", "input", 2, kEstablished)),
       Lines{}},
  };
  // Each table row compares the whole ordered list of lines, so both the order of deletions and
  // the order of insertions are checked.
  for (const Case& c : cases) {
    EXPECT_EQ(change_lines(c.text), c.changes) << c.what;
  }
}

TEST(NftRuleset, ChangesReplaceOursAndGoAheadOfEveryDroppingChain) {
  // Unreadable text gives nullopt. A readable listing that needs nothing gives an empty string,
  // not an empty command list.
  EXPECT_EQ(nft_ruleset_changes("no es json"), std::nullopt);
  EXPECT_EQ(nft_ruleset_changes(listing("")), "");  // nothing drops, nothing of ours
  EXPECT_EQ(nft_ruleset_changes(listing(chain("inet", "abierta", "input", "input", "accept"))), "");

  // guardia drops and holds only the program's TCP rule at 5, so that rule is deleted and both are
  // put back. ip filter INPUT accepts but has an SSH drop, so it gets the pair. ip6 is ignored,
  // and vieja's lone UDP rule at 3 is deleted.
  const auto changes =
      nft_ruleset_changes(listing(chain("inet", "guardia", "input", "input", "drop") + "," +
                                  rule("inet", "guardia", "input", 5, kOurTcp, kOurs) + "," +
                                  rule("inet", "guardia", "input", 2, kEstablished) + "," +
                                  chain("ip", "filter", "INPUT", "input", "accept") + "," +
                                  rule("ip", "filter", "INPUT", 9, kSshDrop) + "," +
                                  chain("ip6", "filter", "INPUT", "input", "drop") + "," +
                                  chain("inet", "vieja", "input", "input", "accept") + "," +
                                  rule("inet", "vieja", "input", 3, kOurUdp, kOurs)));
  ASSERT_TRUE(changes);
  const nlohmann::json commands = nlohmann::json::parse(*changes)["nftables"];
  const nlohmann::json tcp = nlohmann::json::parse(kOurTcp);
  const nlohmann::json udp = nlohmann::json::parse(kOurUdp);
  const auto insert = [&](const char* family, const char* table, const char* name,
                          const nlohmann::json& expr) {
    return nlohmann::json{{"insert",
                           {{"rule",
                             {{"family", family},
                              {"table", table},
                              {"chain", name},
                              {"comment", kOurs},
                              {"expr", expr}}}}}};
  };
  const auto remove = [](const char* family, const char* table, const char* name, int handle) {
    return nlohmann::json{
        {"delete",
         {{"rule", {{"family", family}, {"table", table}, {"chain", name}, {"handle", handle}}}}}};
  };
  // All deletions come first, then the insertions, chain by chain in listing order, each pair UDP
  // then TCP.
  const nlohmann::json expected = {
      remove("inet", "guardia", "input", 5),
      remove("inet", "vieja", "input", 3),  // in a chain that no longer needs it
      insert("inet", "guardia", "input", udp),
      insert("inet", "guardia", "input", tcp),
      insert("ip", "filter", "INPUT", udp),
      insert("ip", "filter", "INPUT", tcp),
  };
  EXPECT_EQ(commands, expected);
}

TEST(NftRuleset, NamesFromTheListingStayData) {
  // A table named like a command reaches nft as a JSON string, never as command text.
  const std::string name = R"(x\" }; flush ruleset; #)";
  // The name holds a quote, a brace and a semicolon. Because the commands are built as JSON
  // values, it comes back verbatim as a string.
  const auto changes = nft_ruleset_changes(listing(chain("inet", name, "input", "input", "drop")));
  ASSERT_TRUE(changes);
  const nlohmann::json commands = nlohmann::json::parse(*changes)["nftables"];
  // Only the two insertions: the listing held nothing of the program's to delete.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["insert"]["rule"]["table"], "x\" }; flush ruleset; #");
}

// ---- ufw ----

// `ufw status` as ufw 0.36 prints it with the rules in place.
const std::string kUfwOpen =
    "Status: active\n\n"
    "To                         Action      From\n"
    "--                         ------      ----\n"
    "22/tcp                     ALLOW       Anywhere\n"
    "47830:47839/tcp            ALLOW       10.0.0.0/8                 # Mercavo Connector\n"
    "47840:47849/udp            ALLOW       10.0.0.0/8                 # Mercavo Connector\n"
    "47830:47839/tcp            ALLOW       172.16.0.0/12              # Mercavo Connector\n"
    "47840:47849/udp            ALLOW       172.16.0.0/12              # Mercavo Connector\n"
    "47830:47839/tcp            ALLOW       192.168.0.0/16             # Mercavo Connector\n"
    "47840:47849/udp            ALLOW       192.168.0.0/16             # Mercavo Connector\n"
    "22/tcp (v6)                ALLOW       Anywhere (v6)\n";

// Removes the first line containing start, through its newline. Callers pass a start that is
// present in the text.
std::string without_line(std::string text, const std::string& start) {
  const auto at = text.find(start);
  return text.erase(at, text.find('\n', at) - at + 1);
}

// Only an uncommented ENABLED line set to yes counts, with or without quotes and with CRLF
// endings. Empty text reads as disabled.
TEST(UfwConfig, EnabledTable) {
  EXPECT_TRUE(ufw_config_enabled("# /etc/ufw/ufw.conf\n\nENABLED=yes\nLOGLEVEL=low\n"));
  EXPECT_TRUE(ufw_config_enabled("ENABLED=\"yes\"\r\n"));
  EXPECT_FALSE(ufw_config_enabled("ENABLED=no\nLOGLEVEL=low\n"));
  EXPECT_FALSE(ufw_config_enabled("#ENABLED=yes\n"));
  EXPECT_FALSE(ufw_config_enabled(""));
}

// active follows the Status line alone. listed needs an ALLOW line for each range, protocol and
// private source. The verbose loop steps 10 past each match because " ALLOW IN " is 10 characters
// long, so no replacement is matched again.
TEST(UfwStatus, ActiveAndListingEveryRuleTable) {
  std::string verbose = kUfwOpen;
  for (std::size_t at = 0; (at = verbose.find(" ALLOW ", at)) != std::string::npos; at += 10) {
    verbose.replace(at, 7, " ALLOW IN ");
  }
  // The last row: "Status: active" is 14 characters, so substr(14) keeps the full rule listing
  // behind an inactive status, which reads as neither active nor listed.
  const struct {
    const char* what;
    std::string status;
    bool active, listed;
  } cases[] = {
      {"open", kUfwOpen, true, true},
      {"verbose", verbose, true, true},
      {"inactive", "Status: inactive\n", false, false},
      {"not root", "ERROR: You need to be root to run this script\n", false, false},
      {"one range missing",
       without_line(kUfwOpen, "47840:47849/udp            ALLOW       172.16.0.0/12"), true, false},
      {"UDP on every port instead of the range",
       without_line(kUfwOpen, "47840:47849/udp            ALLOW       10.") +
           "Anywhere                   ALLOW       10.0.0.0/8/udp             # Mercavo "
           "Connector\n",
       true, false},
      {"denied instead",
       without_line(kUfwOpen, "47830:47839/tcp            ALLOW       10.") +
           "47830:47839/tcp            DENY        10.0.0.0/8\n",
       true, false},
      {"inactive with rules", "Status: inactive" + kUfwOpen.substr(14), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ufw_status_active(c.status), c.active) << c.what;
    EXPECT_EQ(ufw_status_lists_the_rules(c.status), c.listed) << c.what;
  }
}

// With no ufw.conf, detection passes over ufw even though its status says active. Once the config
// is enabled, one opening sends 11 commands: the firewalld probe, ufw status, three deletions of
// the earlier UDP rules, and six allows, TCP then UDP for each source.
TEST(Firewall, UfwActiveOpensOneRulePerRangeAndProtocol) {
  ScriptedRunner runner;
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] == "/usr/sbin/ufw" && line[1] == "status") return exited(0, "Status: active\n");
    if (line[0] == "/usr/sbin/ufw") return exited(0, "Rule added\n");
    return not_installed(line[0]);
  };
  platform::FakeFiles files;  // no ufw configuration unless the test writes one
  FirewallOptions options;
  options.children = &runner;
  options.files = &files;
  options.elevate = false;
  EXPECT_EQ(detect_firewall_manager(options), FirewallManager::nftables);  // not enabled
  files.put(options.ufw_config, "# comentario\nENABLED=yes\nLOGLEVEL=low\n");
  runner.requests.clear();
  ASSERT_TRUE(firewall_allow_body(options));
  const auto lines = runner.lines();
  // Index 2 is the first deletion (10/8) and index 4 the third, whose source sits at position 6.
  // Indexes 5 to 10 are the allows, and index 10, the last UDP rule, has its source at position 5.
  ASSERT_EQ(lines.size(), 11u);  // firewalld?, ufw status, three earlier rules out, six rules
  EXPECT_EQ(lines[2],
            (std::vector<std::string>{"/usr/sbin/ufw", "delete", "allow", "proto", "udp", "from",
                                      "10.0.0.0/8", "comment", "Mercavo Connector"}));
  EXPECT_EQ(lines[4][6], "192.168.0.0/16");
  EXPECT_EQ(lines[5], (std::vector<std::string>{"/usr/sbin/ufw", "allow", "proto", "tcp", "from",
                                                "10.0.0.0/8", "to", "any", "port", "47830:47839",
                                                "comment", "Mercavo Connector"}));
  EXPECT_EQ(lines[6], (std::vector<std::string>{"/usr/sbin/ufw", "allow", "proto", "udp", "from",
                                                "10.0.0.0/8", "to", "any", "port", "47840:47849",
                                                "comment", "Mercavo Connector"}));
  EXPECT_EQ(lines[10][5], "192.168.0.0/16");
  // Requests 2 (a deletion) and 7 (an addition) are changes, so they run under change_limit rather
  // than status_limit.
  EXPECT_EQ(runner.requests[2].time_limit, options.change_limit);
  EXPECT_EQ(runner.requests[7].time_limit, options.change_limit);
  // The scripted status lists none of the added rules, so the ports read as closed even after
  // every addition succeeded.
  EXPECT_FALSE(firewall_status_body(options));  // ufw lists none of them

  // The deletions now succeed and every addition fails with code 1. The error names ufw and that
  // code.
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] == "/usr/sbin/ufw" && line[1] == "status") return exited(0, "Status: active\n");
    if (line[0] == "/usr/sbin/ufw" && line[1] == "delete") return exited(0, "Rule deleted\n");
    if (line[0] == "/usr/sbin/ufw") return exited(1, "ERROR: Bad port\n");
    return not_installed(line[0]);
  };
  const auto refused = firewall_allow_body(options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ufw no aceptó la regla del firewall (código 1).");
}

// The rules earlier versions added, UDP on every port, are deleted before the program's are
// added. ufw answers the deletion of a rule that is not there with a notice and exit code 0, so a
// missing one does not stop the opening; a real refusal stops it before anything is added.
TEST(Firewall, UfwDeletesTheEarlierAnyPortUdpRulesBeforeAddingTable) {
  struct Case {
    const char* what;
    Answer deleted;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"there", exited(0, "Rule deleted\n"), std::nullopt},
      {"not there", exited(0, "Could not delete non-existent rule\n"), std::nullopt},
      {"refused", exited(1, "ERROR: Couldn't update rules file\n"),
       "ufw no quitó las reglas anteriores del firewall (código 1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRunner runner;
    runner.answer = [&](const std::vector<std::string>& line) -> Answer {
      if (line[0] != "/usr/sbin/ufw") return not_installed(line[0]);
      if (line[1] == "status") return exited(0, "Status: active\n");
      if (line[1] == "delete") return c.deleted;
      return exited(0, "Rule added\n");
    };
    platform::FakeFiles files;
    FirewallOptions options;
    options.children = &runner;
    options.files = &files;
    options.elevate = false;
    files.put(options.ufw_config, "ENABLED=yes\n");
    const auto opened = firewall_allow_body(options);
    // The message prints the error whenever the outcome disagrees with the case.
    ASSERT_EQ(opened.has_value(), !c.error.has_value()) << (opened ? "" : opened.error());
    if (!opened) {
      EXPECT_EQ(opened.error(), *c.error);
    }

    // After the two questions (firewalld? ufw status): every deletion, then every addition.
    std::vector<std::vector<std::string>> expected;
    // On a refusal, expected keeps only the first deletion, because the opening stops at the first
    // refused one and adds nothing. Otherwise it holds all three deletions and then all six
    // additions.
    for (const auto& args : ufw_withdraw_commands()) {
      expected.push_back(args);
      if (c.error) break;
    }
    if (!c.error) {
      for (const auto& args : ufw_allow_commands()) expected.push_back(args);
    }
    std::vector<std::vector<std::string>> changes;
    for (const auto& r : runner.requests) {
      // args hold the arguments without the program, so this drops ufw's "status" and firewalld's
      // "--state" probe and keeps only the changes.
      if (r.args[0] != "status" && r.args[0] != "--state") changes.push_back(r.args);
    }
    EXPECT_EQ(changes, expected);
  }
}

// ---- firewalld ----

TEST(FirewalldLists, ZonesAndRichRules) {
  // Zone names are the lines that are not indented; the indented detail lines under them are
  // skipped. Empty text gives no zones.
  EXPECT_EQ(firewalld_zone_names("public\n  interfaces: eth0 wlan0\nhome\n  sources: "
                                 "192.168.1.0/24\n"),
            (std::vector<std::string>{"public", "home"}));
  EXPECT_EQ(firewalld_zone_names("public\n"), (std::vector<std::string>{"public"}));
  EXPECT_TRUE(firewalld_zone_names("").empty());
  std::string all;
  for (const auto& r : firewalld_rich_rules()) all += r + "\n";
  // Every rich rule must be present, and extra lines are allowed. Dropping the first rule, the
  // text after the first newline, reads as not listed, and so does the earlier any-port UDP rule
  // standing in for the second.
  EXPECT_TRUE(firewalld_lists_the_rules(all));
  EXPECT_TRUE(
      firewalld_lists_the_rules("rule family=\"ipv4\" source address=\"1.2.3.4\" accept\n" + all));
  EXPECT_FALSE(firewalld_lists_the_rules(all.substr(all.find('\n') + 1)));
  EXPECT_EQ(firewalld_rich_rules().front(),
            "rule family=\"ipv4\" source address=\"10.0.0.0/8\" port port=\"47830-47839\" "
            "protocol=\"tcp\" accept");
  EXPECT_EQ(firewalld_rich_rules()[1],
            "rule family=\"ipv4\" source address=\"10.0.0.0/8\" port port=\"47840-47849\" "
            "protocol=\"udp\" accept");
  // The rule an earlier version added, UDP on every port, is not one of them.
  EXPECT_FALSE(firewalld_lists_the_rules(
      "rule family=\"ipv4\" source address=\"10.0.0.0/8\" protocol value=\"udp\" accept\n" +
      without_line(all, firewalld_rich_rules()[1])));
}

// Every manager is told the same: TCP to the listener's ports and UDP to the WebRTC sessions'
// range, from each private network, and nothing else.
TEST(FirewallRules, EveryManagerOpensExactlyTheTcpPortsAndTheUdpRange) {
  // Builds the expected rules for the three sources, TCP then UDP for each, six per manager. ufw
  // writes a port range with a colon and firewalld with a dash.
  std::vector<std::vector<std::string>> ufw;
  std::vector<std::string> rich;
  for (const std::string source : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"}) {
    ufw.push_back({"allow", "proto", "tcp", "from", source, "to", "any", "port", "47830:47839",
                   "comment", "Mercavo Connector"});
    ufw.push_back({"allow", "proto", "udp", "from", source, "to", "any", "port", "47840:47849",
                   "comment", "Mercavo Connector"});
    rich.push_back("rule family=\"ipv4\" source address=\"" + source +
                   "\" port port=\"47830-47839\" protocol=\"tcp\" accept");
    rich.push_back("rule family=\"ipv4\" source address=\"" + source +
                   "\" port port=\"47840-47849\" protocol=\"udp\" accept");
  }
  EXPECT_EQ(ufw_allow_commands(), ufw);
  EXPECT_EQ(firewalld_rich_rules(), rich);

  // For a single dropping chain, nftables gets exactly two insertions, UDP first and then TCP,
  // with the same expressions as kOurUdp and kOurTcp.
  const auto changes =
      nft_ruleset_changes(listing(chain("inet", "guardia", "input", "input", "drop")));
  ASSERT_TRUE(changes);
  const nlohmann::json commands = nlohmann::json::parse(*changes)["nftables"];
  std::vector<nlohmann::json> inserted;
  for (const auto& command : commands) {
    inserted.push_back(command["insert"]["rule"]["expr"]);
  }
  EXPECT_EQ(inserted, (std::vector<nlohmann::json>{nlohmann::json::parse(kOurUdp),
                                                   nlohmann::json::parse(kOurTcp)}));
}

// What earlier versions added, UDP on every port from each private network, is withdrawn in the
// very form it was added in.
TEST(FirewallRules, TheEarlierAnyPortUdpRulesAreWithdrawnAsTheyWereAdded) {
  // The earlier rules carry no port. ufw deletes them with "delete" ahead of the very allow line
  // they were added with, and firewalld's form uses "protocol value".
  std::vector<std::vector<std::string>> ufw;
  std::vector<std::string> rich;
  for (const std::string source : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"}) {
    ufw.push_back(
        {"delete", "allow", "proto", "udp", "from", source, "comment", "Mercavo Connector"});
    rich.push_back("rule family=\"ipv4\" source address=\"" + source +
                   "\" protocol value=\"udp\" accept");
  }
  EXPECT_EQ(ufw_withdraw_commands(), ufw);
  EXPECT_EQ(firewalld_earlier_rich_rules(), rich);
}

// The scripted firewalld runs with two active zones. public always holds every rule; home holds
// rules_in_home, which starts empty.
TEST(Firewall, FirewalldRunningGetsRichRulesInEveryActiveZoneThenAReload) {
  std::string rules_in_home;  // what the scripted firewalld holds for zone "home"
  std::string all;
  for (const auto& r : firewalld_rich_rules()) all += r + "\n";
  int reload_code = 0;
  ScriptedRunner runner;
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] != "/usr/bin/firewall-cmd") return not_installed(line[0]);
    if (line[1] == "--state") return exited(0, "running\n");
    if (line[1] == "--get-active-zones") {
      return exited(0, "public\n  interfaces: eth0\nhome\n  interfaces: wlan0\n");
    }
    if (line[1] == "--zone=public") return exited(0, all);
    if (line[1] == "--zone=home") return exited(0, rules_in_home);
    if (line[1] == "--reload") return exited(reload_code);
    return exited(0);
  };
  platform::FakeFiles files;  // no ufw configuration unless the test writes one
  FirewallOptions options;
  options.children = &runner;
  options.files = &files;
  options.elevate = false;
  // Status needs every active zone to list all the rules, so an empty home reads as closed.
  EXPECT_FALSE(firewall_status_body(options));  // "home" lacks them
  rules_in_home = all;
  EXPECT_TRUE(firewall_status_body(options));
  // Zones are asked in the order listed, so the last question goes to home.
  EXPECT_EQ(runner.lines().back(), (std::vector<std::string>{"/usr/bin/firewall-cmd", "--zone=home",
                                                             "--list-rich-rules"}));

  // Seven lines: --state and --get-active-zones, then for each zone one permanent command that
  // removes every earlier rule and one that adds every rule, then a single reload.
  runner.requests.clear();
  ASSERT_TRUE(firewall_allow_body(options));
  const auto lines = runner.lines();
  // state, zones, then in each zone the earlier rules out and the program's in, then a reload
  ASSERT_EQ(lines.size(), 7u);
  std::vector<std::string> removed{"/usr/bin/firewall-cmd", "--permanent", "--zone=public"};
  for (const auto& r : firewalld_earlier_rich_rules()) removed.push_back("--remove-rich-rule=" + r);
  std::vector<std::string> expected{"/usr/bin/firewall-cmd", "--permanent", "--zone=public"};
  for (const auto& r : firewalld_rich_rules()) expected.push_back("--add-rich-rule=" + r);
  EXPECT_EQ(lines[2], removed);
  EXPECT_EQ(lines[3], expected);
  // The same two commands are expected for home, with only the zone argument changed.
  removed[2] = expected[2] = "--zone=home";
  EXPECT_EQ(lines[4], removed);
  EXPECT_EQ(lines[5], expected);
  EXPECT_EQ(lines[6], (std::vector<std::string>{"/usr/bin/firewall-cmd", "--reload"}));
  // Request 2 is the first change, so it runs under change_limit.
  EXPECT_EQ(runner.requests[2].time_limit, options.change_limit);

  // Only the reload fails, with 13. The error names firewalld and carries that code.
  reload_code = 13;
  const auto refused = firewall_allow_body(options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "firewalld no aceptó la regla del firewall (código 13).");
}

// firewalld warns about a rich rule that is not there and exits with code 0 (the earlier rules
// are gone from most computers), so the opening goes on; a real refusal stops it before the
// program's rules are added.
TEST(Firewall, FirewalldRemovesTheEarlierAnyPortUdpRulesBeforeAddingTable) {
  // Builds an answer that exits 0 with "success" on standard output and a warning on the error
  // stream. This is how firewalld answers when asked to remove a rule it does not have.
  const auto warned = [](std::string err) {
    auto r = exited(0, "success\n");
    r.err = std::move(err);
    return r;
  };
  struct Case {
    const char* what;
    Answer removed;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"there", exited(0, "success\n"), std::nullopt},
      {"not there",
       warned("\x1b[91mWarning: NOT_ENABLED: rule family=\"ipv4\" source address=\"10.0.0.0/8\" "
              "protocol value=\"udp\" accept\x1b[00m\n"),
       std::nullopt},
      {"refused", exited(253, "Authorization failed.\n"),
       "firewalld no quitó las reglas anteriores del firewall (código 253)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRunner runner;
    runner.answer = [&](const std::vector<std::string>& line) -> Answer {
      if (line[0] != "/usr/bin/firewall-cmd") return not_installed(line[0]);
      if (line[1] == "--state") return exited(0, "running\n");
      if (line[1] == "--get-active-zones") return exited(0, "public\n  interfaces: eth0\n");
      // Index 3 follows the program, --permanent and the zone, so it holds the first rule argument
      // of a change.
      if (line.size() > 3 && line[3].starts_with("--remove-rich-rule=")) return c.removed;
      return exited(0, "success\n");
    };
    platform::FakeFiles files;
    FirewallOptions options;
    options.children = &runner;
    options.files = &files;
    options.elevate = false;
    const auto opened = firewall_allow_body(options);
    ASSERT_EQ(opened.has_value(), !c.error.has_value()) << (opened ? "" : opened.error());
    if (!opened) {
      EXPECT_EQ(opened.error(), *c.error);
    }
    std::vector<std::string> changes;  // what each change after the two questions did
    // args leave out the program, so args[2] is the first rule argument, cut at "=" to its flag.
    // The reload has a single argument, so args[0] names it.
    for (std::size_t i = 2; i < runner.requests.size(); ++i) {
      const auto& args = runner.requests[i].args;
      changes.push_back(args.size() > 2 ? args[2].substr(0, args[2].find('=')) : args[0]);
    }
    // With one active zone, success means remove, add, then reload. A refusal stops right after
    // the removal.
    EXPECT_EQ(changes, c.error ? std::vector<std::string>{"--remove-rich-rule"}
                               : (std::vector<std::string>{"--remove-rich-rule", "--add-rich-rule",
                                                           "--reload"}));
  }
}

TEST(Firewall, FirewalldWithoutActiveZonesUsesTheDefaultZone) {
  ScriptedRunner runner;
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] != "/usr/bin/firewall-cmd") return not_installed(line[0]);
    if (line[1] == "--get-active-zones") return exited(0, "");
    if (line[1] == "--get-default-zone") return exited(0, "public\n");
    // Every other question, including --state, answers "running".
    return exited(0, "running\n");
  };
  platform::FakeFiles files;  // no ufw configuration unless the test writes one
  FirewallOptions options;
  options.children = &runner;
  options.files = &files;
  options.elevate = false;
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_EQ(runner.lines()[3][2], "--zone=public");
}

// ---- nftables through the manager, and the elevated helper ----

TEST(Firewall, NftablesAloneIsReadThenChangedInOneTransaction) {
  // nft answers "list" with ruleset and accepts every other call.
  std::string ruleset = listing(chain("inet", "guardia", "input", "input", "drop"));
  ScriptedRunner runner;
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] != "/usr/sbin/nft") return not_installed(line[0]);
    if (line[2] == "list") return exited(0, ruleset);
    return exited(0);
  };
  platform::FakeFiles files;  // no ufw configuration unless the test writes one
  FirewallOptions options;
  options.children = &runner;
  options.files = &files;
  options.elevate = false;
  EXPECT_FALSE(firewall_status_body(options));
  runner.requests.clear();
  ASSERT_TRUE(firewall_allow_body(options));
  // The change runs as "nft -j -f -" with the whole change set on standard input, so every
  // deletion and insertion goes through in a single transaction.
  ASSERT_EQ(runner.requests.size(), 3u);  // firewalld?, list, change
  EXPECT_EQ(runner.requests[2].args, (std::vector<std::string>{"-j", "-f", "-"}));
  EXPECT_EQ(runner.requests[2].input, nft_ruleset_changes(ruleset));

  // A listing that needs nothing gets no change call, only the probe and the list, and the status
  // then reads open.
  ruleset = listing("");  // nothing to do: nothing is changed
  runner.requests.clear();
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_EQ(runner.requests.size(), 2u);
  EXPECT_TRUE(firewall_status_body(options));

  // With nothing installed, the status is false and the opening reports that nft could not be
  // started, with os error 2.
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    return not_installed(line[0]);
  };
  EXPECT_FALSE(firewall_status_body(options));
  const auto missing = firewall_allow_body(options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No se pudo abrir nft: No such file or directory (os error 2)");
}

// With elevate on, the opening is one pkexec call of the helper with "abrir", under allow_limit.
// Exit 0 means success. 126 is the user's cancel and 127 means no permission. A 1 that came with
// the helper's own line yields that line without its newline, while a silent 1 or a missing code
// (read as -1) yields the generic text. A missing pkexec and a timeout pass their own text
// through.
TEST(Firewall, WithoutRightsTheHelperRunsThroughPkexecAndItsOutcomesTable) {
  struct Case {
    Answer answer;
    std::optional<std::string> error;
  };
  const std::string refused = "nftables no aceptó la regla del firewall (código 1).";
  const Case cases[] = {
      {exited(0), std::nullopt},
      {exited(126), std::string(kFirewallCancelledText)},
      {exited(127), "No se pudo obtener el permiso de administrador (código 127)."},
      {exited(1, refused + "\n"), refused},
      {exited(1), "El sistema no aceptó la regla del firewall (código 1)."},
      {exited(std::nullopt), "El sistema no aceptó la regla del firewall (código -1)."},
      {not_installed("pkexec"), "No se pudo abrir pkexec: No such file or directory (os error 2)"},
      {std::unexpected(platform::child_time_out_text("pkexec", std::chrono::minutes(3))),
       platform::child_time_out_text("pkexec", std::chrono::minutes(3))},
  };
  for (const Case& c : cases) {
    ScriptedRunner runner;
    // Every request gets the same answer, so the single request shows that nothing besides pkexec
    // was tried.
    runner.answer = [&](const std::vector<std::string>&) { return c.answer; };
    FirewallOptions options;
    options.children = &runner;
    options.elevate = true;
    options.helper_program = "/opt/mercavo/mercavo-firewall";
    const auto result = firewall_allow_body(options);
    EXPECT_EQ(result.has_value(), !c.error.has_value());
    if (!result) {
      EXPECT_EQ(result.error(), c.error);
    }
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(runner.lines()[0],
              (std::vector<std::string>{"pkexec", "/opt/mercavo/mercavo-firewall", "abrir"}));
    EXPECT_EQ(runner.requests[0].time_limit, options.allow_limit);
  }
}

// pkexec itself, as a stand-in found on PATH through the real runner: only a dismissed prompt
// reads as the user's cancel; every other refusal answers with pkexec's own reason, made safe
// to show.
TEST(Firewall, APkexecOnThePathItsRefusalsAndTheirReasonsTable) {
  // Puts a scripted pkexec on PATH. options.children stays unset, so the real runner finds and
  // starts it.
  testing::StandInOnPath pkexec("pkexec");
  const std::string denied =
      "No se pudo obtener el permiso de administrador. El sistema respondió: ";
  struct Case {
    const char* what;
    int code;
    std::string err, out;
    std::optional<std::string> error;  // none: allowed
  };
  // pkexec's error stream is shown after "El sistema respondió: ". Runs of newlines become one
  // space, a tab becomes a space, and the escape and other control characters are dropped, while
  // an invalid byte becomes U+FFFD. The length is capped: 5000 x become 299 x and an ellipsis. A
  // silent 127 keeps the coded text.
  const Case cases[] = {
      {"allowed", 0, "", "", std::nullopt},
      {"dismissed", 126, "Error executing command as another user: Request dismissed\n", "",
       std::string(kFirewallCancelledText)},
      {"not authorised", 127,
       "Error executing command as another user: Not authorized\n\nThis incident has been "
       "reported.\n",
       "",
       denied + "Error executing command as another user: Not authorized This incident has been "
                "reported."},
      {"no authentication agent", 127,
       "Error executing command as another user: No authentication agent found.\n", "",
       denied + "Error executing command as another user: No authentication agent found."},
      {"no polkit daemon", 127,
       "Error checking for authorization org.freedesktop.policykit.exec: "
       "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
       "org.freedesktop.PolicyKit1 was not provided by any .service files\n",
       "",
       denied + "Error checking for authorization org.freedesktop.policykit.exec: "
                "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
                "org.freedesktop.PolicyKit1 was not provided by any .service files"},
      {"helper missing", 127,
       "Cannot run program /opt/mercavo/mercavo-firewall: No such file or directory\n", "",
       denied + "Cannot run program /opt/mercavo/mercavo-firewall: No such file or directory"},
      {"control characters and bad bytes", 127,
       "\x1b[31mError\tde\r\x07 autorizaci\xc3\xb3n\xff\x7f\xc2\x9b\n", "",
       denied + "[31mError de autorización\uFFFD"},
      {"a flood", 127, std::string(5000, 'x'), "", denied + std::string(299, 'x') + "…"},
      {"silent", 127, "", "", "No se pudo obtener el permiso de administrador (código 127)."},
      {"the helper refused", 1, "", "nftables no aceptó la regla del firewall (código 1).\n",
       "nftables no aceptó la regla del firewall (código 1)."},
      {"the helper failed with words on its error stream", 1,
       "terminate called after throwing an instance of 'std::bad_alloc'\n", "",
       "El sistema no aceptó la regla del firewall (código 1). El sistema respondió: terminate "
       "called after throwing an instance of 'std::bad_alloc'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pkexec.answer(c.code, c.err, c.out);
    FirewallOptions options;
    options.elevate = true;
    options.helper_program = "/opt/mercavo/mercavo-firewall";
    const auto result = firewall_allow_body(options);
    // pkexec receives the helper path and "abrir" as its arguments, with nothing else added.
    EXPECT_EQ(pkexec.last_args(),
              (std::vector<std::string>{"/opt/mercavo/mercavo-firewall", "abrir"}));
    ASSERT_EQ(result.has_value(), !c.error.has_value()) << (result ? "" : result.error());
    if (!result) {
      EXPECT_EQ(result.error(), *c.error);
    }
  }
}

// Every question times out. With ufw enabled in the config, the status asks firewalld, ufw and nft
// in turn, each under status_limit, and reads the ports as closed.
TEST(Firewall, EveryQuestionHasTheStatusLimit) {
  ScriptedRunner runner;
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    return std::unexpected(platform::child_time_out_text(line[0], std::chrono::seconds(10)));
  };
  platform::FakeFiles files;  // no ufw configuration unless the test writes one
  FirewallOptions options;
  options.children = &runner;
  options.files = &files;
  files.put(options.ufw_config, "ENABLED=yes\n");
  EXPECT_FALSE(firewall_status_body(options));
  ASSERT_EQ(runner.requests.size(), 3u);  // firewalld, ufw, nft
  for (const auto& r : runner.requests) EXPECT_EQ(r.time_limit, options.status_limit);
}

}  // namespace
}  // namespace mercavo
