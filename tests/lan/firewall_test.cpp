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
  return R"({"nftables": [{"metainfo": {"version": "1.0.6", "json_schema_version": 1}})" +
         (entries.empty() ? "" : ", " + entries) + "]}";
}

std::string chain(const std::string& family, const std::string& table, const std::string& name,
                  const std::string& hook, const std::string& policy) {
  return R"({"chain": {"family": ")" + family + R"(", "table": ")" + table + R"(", "name": ")" +
         name + R"(", "handle": 1, "type": "filter", "hook": ")" + hook +
         R"(", "prio": 0, "policy": ")" + policy + R"("}})";
}

std::string rule(const std::string& family, const std::string& table, const std::string& name,
                 int handle, const std::string& expr, const std::string& comment = "") {
  return R"({"rule": {"family": ")" + family + R"(", "table": ")" + table + R"(", "chain": ")" +
         name + R"(", "handle": )" + std::to_string(handle) +
         (comment.empty() ? "" : R"(, "comment": ")" + comment + "\"") + R"(, "expr": )" + expr +
         "}}";
}

const std::string kSources =
    R"({"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "saddr"}},
        "right": {"set": [{"prefix": {"addr": "10.0.0.0", "len": 8}},
                          {"prefix": {"addr": "172.16.0.0", "len": 12}},
                          {"prefix": {"addr": "192.168.0.0", "len": 16}}]}}})";
const std::string kOurTcp = "[" + kSources +
                            R"(, {"match": {"op": "==", "left": {"payload": {"protocol": "tcp",
                             "field": "dport"}}, "right": {"range": [47830, 47839]}}},
                             {"accept": null}])";
const std::string kOurUdp = "[" + kSources +
                            R"(, {"match": {"op": "==", "left": {"meta": {"key": "l4proto"}},
                             "right": "udp"}}, {"accept": null}])";
const std::string kSshDrop =
    R"([{"match": {"op": "==", "left": {"payload": {"protocol": "tcp", "field": "dport"}},
        "right": 22}}, {"drop": null}])";
const std::string kEstablished =
    R"([{"match": {"op": "in", "left": {"ct": {"key": "state"}},
        "right": ["established", "related"]}}, {"accept": null}])";
const std::string kCounter = R"([{"counter": {"packets": 0, "bytes": 0}}])";
const std::string kMap =
    R"([{"vmap": {"key": {"ct": {"key": "state"}}, "data": {"set": [["invalid", {"drop": null}]]}}}])";
const std::string kJump = R"([{"jump": {"target": "mas"}}])";
const std::string kOurs = "Mercavo Connector";

TEST(NftRuleset, WhetherEveryInputChainLetsThePortsInTable) {
  const std::string guard = chain("inet", "guardia", "input", "input", "drop");
  const std::string open = chain("inet", "abierta", "input", "input", "accept");
  struct Case {
    const char* what;
    std::string text;
    std::optional<bool> lets_in;
  };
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nft_ruleset_lets_ports_in(c.text), c.lets_in) << c.what;
  }
}

TEST(NftRuleset, ChangesReplaceOursAndGoAheadOfEveryDroppingChain) {
  EXPECT_EQ(nft_ruleset_changes("no es json"), std::nullopt);
  EXPECT_EQ(nft_ruleset_changes(listing("")), "");  // nothing drops, nothing of ours
  EXPECT_EQ(nft_ruleset_changes(listing(chain("inet", "abierta", "input", "input", "accept"))), "");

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
  const auto changes = nft_ruleset_changes(listing(chain("inet", name, "input", "input", "drop")));
  ASSERT_TRUE(changes);
  const nlohmann::json commands = nlohmann::json::parse(*changes)["nftables"];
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
    "Anywhere                   ALLOW       10.0.0.0/8/udp             # Mercavo Connector\n"
    "47830:47839/tcp            ALLOW       172.16.0.0/12              # Mercavo Connector\n"
    "Anywhere                   ALLOW       172.16.0.0/12/udp          # Mercavo Connector\n"
    "47830:47839/tcp            ALLOW       192.168.0.0/16             # Mercavo Connector\n"
    "Anywhere                   ALLOW       192.168.0.0/16/udp         # Mercavo Connector\n"
    "22/tcp (v6)                ALLOW       Anywhere (v6)\n";

std::string without_line(std::string text, const std::string& start) {
  const auto at = text.find(start);
  return text.erase(at, text.find('\n', at) - at + 1);
}

TEST(UfwConfig, EnabledTable) {
  EXPECT_TRUE(ufw_config_enabled("# /etc/ufw/ufw.conf\n\nENABLED=yes\nLOGLEVEL=low\n"));
  EXPECT_TRUE(ufw_config_enabled("ENABLED=\"yes\"\r\n"));
  EXPECT_FALSE(ufw_config_enabled("ENABLED=no\nLOGLEVEL=low\n"));
  EXPECT_FALSE(ufw_config_enabled("#ENABLED=yes\n"));
  EXPECT_FALSE(ufw_config_enabled(""));
}

TEST(UfwStatus, ActiveAndListingEveryRuleTable) {
  std::string verbose = kUfwOpen;
  for (std::size_t at = 0; (at = verbose.find(" ALLOW ", at)) != std::string::npos; at += 10) {
    verbose.replace(at, 7, " ALLOW IN ");
  }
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
       without_line(kUfwOpen, "Anywhere                   ALLOW       172.16.0.0/12/udp"), true,
       false},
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
  ASSERT_EQ(lines.size(), 8u);  // firewalld?, ufw status, six rules
  EXPECT_EQ(lines[2], (std::vector<std::string>{"/usr/sbin/ufw", "allow", "proto", "tcp", "from",
                                                "10.0.0.0/8", "to", "any", "port", "47830:47839",
                                                "comment", "Mercavo Connector"}));
  EXPECT_EQ(lines[3], (std::vector<std::string>{"/usr/sbin/ufw", "allow", "proto", "udp", "from",
                                                "10.0.0.0/8", "comment", "Mercavo Connector"}));
  EXPECT_EQ(lines[7][5], "192.168.0.0/16");
  EXPECT_EQ(runner.requests[4].time_limit, options.change_limit);
  EXPECT_FALSE(firewall_status_body(options));  // ufw lists none of them

  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] == "/usr/sbin/ufw" && line[1] == "status") return exited(0, "Status: active\n");
    if (line[0] == "/usr/sbin/ufw") return exited(1, "ERROR: Bad port\n");
    return not_installed(line[0]);
  };
  const auto refused = firewall_allow_body(options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ufw no aceptó la regla del firewall (código 1).");
}

// ---- firewalld ----

TEST(FirewalldLists, ZonesAndRichRules) {
  EXPECT_EQ(firewalld_zone_names("public\n  interfaces: eth0 wlan0\nhome\n  sources: "
                                 "192.168.1.0/24\n"),
            (std::vector<std::string>{"public", "home"}));
  EXPECT_EQ(firewalld_zone_names("public\n"), (std::vector<std::string>{"public"}));
  EXPECT_TRUE(firewalld_zone_names("").empty());
  std::string all;
  for (const auto& r : firewalld_rich_rules()) all += r + "\n";
  EXPECT_TRUE(firewalld_lists_the_rules(all));
  EXPECT_TRUE(
      firewalld_lists_the_rules("rule family=\"ipv4\" source address=\"1.2.3.4\" accept\n" + all));
  EXPECT_FALSE(firewalld_lists_the_rules(all.substr(all.find('\n') + 1)));
  EXPECT_EQ(firewalld_rich_rules().front(),
            "rule family=\"ipv4\" source address=\"10.0.0.0/8\" port port=\"47830-47839\" "
            "protocol=\"tcp\" accept");
  EXPECT_EQ(firewalld_rich_rules()[1],
            "rule family=\"ipv4\" source address=\"10.0.0.0/8\" protocol value=\"udp\" accept");
}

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
  EXPECT_FALSE(firewall_status_body(options));  // "home" lacks them
  rules_in_home = all;
  EXPECT_TRUE(firewall_status_body(options));
  EXPECT_EQ(runner.lines().back(), (std::vector<std::string>{"/usr/bin/firewall-cmd", "--zone=home",
                                                             "--list-rich-rules"}));

  runner.requests.clear();
  ASSERT_TRUE(firewall_allow_body(options));
  const auto lines = runner.lines();
  ASSERT_EQ(lines.size(), 5u);  // state, zones, public, home, reload
  std::vector<std::string> expected{"/usr/bin/firewall-cmd", "--permanent", "--zone=public"};
  for (const auto& r : firewalld_rich_rules()) expected.push_back("--add-rich-rule=" + r);
  EXPECT_EQ(lines[2], expected);
  EXPECT_EQ(lines[3][2], "--zone=home");
  EXPECT_EQ(lines[4], (std::vector<std::string>{"/usr/bin/firewall-cmd", "--reload"}));

  reload_code = 13;
  const auto refused = firewall_allow_body(options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "firewalld no aceptó la regla del firewall (código 13).");
}

TEST(Firewall, FirewalldWithoutActiveZonesUsesTheDefaultZone) {
  ScriptedRunner runner;
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] != "/usr/bin/firewall-cmd") return not_installed(line[0]);
    if (line[1] == "--get-active-zones") return exited(0, "");
    if (line[1] == "--get-default-zone") return exited(0, "public\n");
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
  ASSERT_EQ(runner.requests.size(), 3u);  // firewalld?, list, change
  EXPECT_EQ(runner.requests[2].args, (std::vector<std::string>{"-j", "-f", "-"}));
  EXPECT_EQ(runner.requests[2].input, nft_ruleset_changes(ruleset));

  ruleset = listing("");  // nothing to do: nothing is changed
  runner.requests.clear();
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_EQ(runner.requests.size(), 2u);
  EXPECT_TRUE(firewall_status_body(options));

  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    return not_installed(line[0]);
  };
  EXPECT_FALSE(firewall_status_body(options));
  const auto missing = firewall_allow_body(options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No se pudo abrir nft: No such file or directory (os error 2)");
}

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
  testing::StandInOnPath pkexec("pkexec");
  const std::string denied =
      "No se pudo obtener el permiso de administrador. El sistema respondió: ";
  struct Case {
    const char* what;
    int code;
    std::string err, out;
    std::optional<std::string> error;  // none: allowed
  };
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
    EXPECT_EQ(pkexec.last_args(),
              (std::vector<std::string>{"/opt/mercavo/mercavo-firewall", "abrir"}));
    ASSERT_EQ(result.has_value(), !c.error.has_value()) << (result ? "" : result.error());
    if (!result) {
      EXPECT_EQ(result.error(), *c.error);
    }
  }
}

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
