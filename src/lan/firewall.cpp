#include "lan/firewall.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/file_system.hpp"
#include "platform/privileges.hpp"

namespace mercavo {
namespace {

// pkexec's exit codes when the user dismissed the prompt or was not authorised.
constexpr int kElevationDismissed = 126;
constexpr int kElevationRefused = 127;

constexpr std::string_view kPrivateSources = "{ 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 }";

// The rules' expressions as `nft -j` lists them, in order.
const nlohmann::json& expected_rules() {
  static const nlohmann::json rules = nlohmann::json::parse(R"([
    [{"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "saddr"}},
       "right": {"set": [{"prefix": {"addr": "10.0.0.0", "len": 8}},
                         {"prefix": {"addr": "172.16.0.0", "len": 12}},
                         {"prefix": {"addr": "192.168.0.0", "len": 16}}]}}},
     {"match": {"op": "==", "left": {"payload": {"protocol": "tcp", "field": "dport"}},
       "right": {"range": [47830, 47839]}}},
     {"accept": null}],
    [{"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "saddr"}},
       "right": {"set": [{"prefix": {"addr": "10.0.0.0", "len": 8}},
                         {"prefix": {"addr": "172.16.0.0", "len": 12}},
                         {"prefix": {"addr": "192.168.0.0", "len": 16}}]}}},
     {"match": {"op": "==", "left": {"meta": {"key": "l4proto"}}, "right": "udp"}},
     {"accept": null}]
  ])");
  return rules;
}

// The listing holds the table, one input chain that accepts by default, and exactly the rules.
bool table_holds_the_rules(const std::string& listing) {
  nlohmann::json parsed = nlohmann::json::parse(listing, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("nftables") || !parsed["nftables"].is_array()) {
    return false;
  }
  bool table = false;
  int chains = 0;
  std::vector<nlohmann::json> rules;
  for (const auto& entry : parsed["nftables"]) {
    if (!entry.is_object() || entry.size() != 1) return false;
    const std::string kind = entry.begin().key();
    const nlohmann::json& body = entry.begin().value();
    if (kind == "metainfo") continue;
    if (kind == "table") {
      table = body.value("name", "") == "mercavo_connector" && body.value("family", "") == "inet";
    } else if (kind == "chain") {
      ++chains;
      if (body.value("name", "") != "input" || body.value("type", "") != "filter" ||
          body.value("hook", "") != "input" || body.value("policy", "") != "accept") {
        return false;
      }
    } else if (kind == "rule") {
      if (body.value("chain", "") != "input" || !body.contains("expr")) return false;
      rules.push_back(body["expr"]);
    } else {
      return false;  // sets, maps or anything else that the script never makes
    }
  }
  return table && chains == 1 && nlohmann::json(rules) == expected_rules();
}

}  // namespace

std::string firewall_rule_script() {
  return fmt::format(
      "table inet mercavo_connector\n"
      "delete table inet mercavo_connector\n"
      "table inet mercavo_connector {{\n"
      "  chain input {{\n"
      "    type filter hook input priority filter; policy accept;\n"
      "    ip saddr {0} tcp dport 47830-47839 accept\n"
      "    ip saddr {0} meta l4proto udp accept\n"
      "  }}\n"
      "}}\n",
      kPrivateSources);
}

bool firewall_status_body(const FirewallOptions& options) {
  platform::ChildProcesses& children =
      options.children ? *options.children : platform::system_child_processes();
  platform::ChildRequest request;
  request.program = options.nft_program;
  request.args = {"-j", "list", "table", "inet", "mercavo_connector"};
  request.time_limit = options.status_limit;
  auto result = children.run(request);
  if (!result || result->exit_code != 0) return false;
  return table_holds_the_rules(result->out);
}

std::expected<void, std::string> firewall_allow_body(const FirewallOptions& options) {
  platform::ChildProcesses& children =
      options.children ? *options.children : platform::system_child_processes();
  bool elevate = options.elevate.value_or(!platform::process_is_privileged());

  auto folder = platform::make_private_temp_folder();
  if (!folder) return std::unexpected(folder.error());
  std::filesystem::path script = *folder / "reglas.nft";
  if (auto written = platform::system_files().replace_file(script, firewall_rule_script());
      !written) {
    platform::remove_private_temp_folder(*folder);
    return std::unexpected(written.error());
  }
  platform::ChildRequest request;
  request.time_limit = options.allow_limit;
  if (elevate) {
    request.program = options.elevate_program;
    request.args = {options.nft_program, "-f", script.string()};
  } else {
    request.program = options.nft_program;
    request.args = {"-f", script.string()};
  }
  auto result = children.run(request);
  platform::remove_private_temp_folder(*folder);

  if (!result) {
    // A time-out is the runner's own text; a tool that would not start is the Part's.
    if (result.error().starts_with("No se pudo ejecutar")) {
      return std::unexpected(fmt::format("No se pudo abrir PowerShell: {}", result.error()));
    }
    return std::unexpected(result.error());
  }
  int code = result->exit_code.value_or(-1);
  if (code == 0) return {};
  if (elevate && (code == kElevationDismissed || code == kElevationRefused)) {
    return std::unexpected(std::string(kFirewallCancelledText));
  }
  return std::unexpected(fmt::format("Windows no aceptó la regla del firewall (código {}).", code));
}

}  // namespace mercavo
