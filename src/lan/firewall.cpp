#include "lan/firewall.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "lan/firewall_rules.hpp"
#include "platform/privileges.hpp"

namespace mercavo {
namespace {

// pkexec's exit codes when the user dismissed the prompt or was not authorised.
constexpr int kElevationDismissed = 126;
constexpr int kElevationRefused = 127;

constexpr std::string_view kHelperName = "mercavo-firewall";

platform::ChildProcesses& runner(const FirewallOptions& options) {
  return options.children ? *options.children : platform::system_child_processes();
}

std::expected<platform::ChildResult, std::string> run(const FirewallOptions& options,
                                                      const std::string& program,
                                                      std::vector<std::string> args,
                                                      std::chrono::milliseconds limit,
                                                      std::optional<std::string> input = {}) {
  platform::ChildRequest request;
  request.program = program;
  request.args = std::move(args);
  request.time_limit = limit;
  request.input = std::move(input);
  return runner(options).run(request);
}

// "No se pudo abrir {tool}: {system's text}" for a tool that would not start; the runner's own
// text (a time-out) otherwise.
std::string run_failure(const std::string& program, const std::string& error) {
  const std::string not_started = fmt::format("No se pudo ejecutar {}: ", program);
  if (!error.starts_with(not_started)) return error;
  return fmt::format("No se pudo abrir {}: {}", std::filesystem::path(program).filename().string(),
                     error.substr(not_started.size()));
}

std::string_view manager_name(FirewallManager manager) {
  switch (manager) {
    case FirewallManager::firewalld:
      return "firewalld";
    case FirewallManager::ufw:
      return "ufw";
    case FirewallManager::nftables:
      break;
  }
  return "nftables";
}

// Runs one change; its failure as the texts of firewall_allow_body.
std::expected<void, std::string> change(const FirewallOptions& options, FirewallManager manager,
                                        const std::string& program, std::vector<std::string> args,
                                        std::optional<std::string> input = {}) {
  auto result = run(options, program, std::move(args), options.change_limit, std::move(input));
  if (!result) return std::unexpected(run_failure(program, result.error()));
  const int code = result->exit_code.value_or(-1);
  if (code == 0) return {};
  return std::unexpected(
      fmt::format("{} no aceptó la regla del firewall (código {}).", manager_name(manager), code));
}

// The zones whose rules decide: the active ones, else the default zone.
std::vector<std::string> firewalld_zones(const FirewallOptions& options) {
  auto active =
      run(options, options.firewall_cmd_program, {"--get-active-zones"}, options.status_limit);
  std::vector<std::string> zones;
  if (active && active->exit_code == 0) zones = firewalld_zone_names(active->out);
  if (zones.empty()) {
    auto fallback =
        run(options, options.firewall_cmd_program, {"--get-default-zone"}, options.status_limit);
    if (fallback && fallback->exit_code == 0) zones = firewalld_zone_names(fallback->out);
  }
  return zones;
}

bool firewalld_status(const FirewallOptions& options) {
  const auto zones = firewalld_zones(options);
  if (zones.empty()) return false;
  for (const std::string& zone : zones) {
    auto listed = run(options, options.firewall_cmd_program,
                      {"--zone=" + zone, "--list-rich-rules"}, options.status_limit);
    if (!listed || listed->exit_code != 0 || !firewalld_lists_the_rules(listed->out)) {
      return false;
    }
  }
  return true;
}

std::expected<void, std::string> firewalld_open(const FirewallOptions& options) {
  const auto zones = firewalld_zones(options);
  if (zones.empty()) {
    return std::unexpected("firewalld no dijo qué zonas usa; no se pudo agregar la regla.");
  }
  for (const std::string& zone : zones) {
    std::vector<std::string> args = {"--permanent", "--zone=" + zone};
    for (const std::string& rule : firewalld_rich_rules())
      args.push_back("--add-rich-rule=" + rule);
    if (auto added = change(options, FirewallManager::firewalld, options.firewall_cmd_program,
                            std::move(args));
        !added) {
      return added;
    }
  }
  return change(options, FirewallManager::firewalld, options.firewall_cmd_program, {"--reload"});
}

std::expected<void, std::string> ufw_open(const FirewallOptions& options) {
  for (auto& args : ufw_allow_commands()) {
    if (auto added = change(options, FirewallManager::ufw, options.ufw_program, std::move(args));
        !added) {
      return added;
    }
  }
  return {};
}

std::expected<void, std::string> nftables_open(const FirewallOptions& options) {
  auto listing = run(options, options.nft_program, {"-j", "list", "ruleset"}, options.status_limit);
  if (!listing) return std::unexpected(run_failure(options.nft_program, listing.error()));
  if (listing->exit_code != 0) {
    return std::unexpected(fmt::format("nftables no aceptó la regla del firewall (código {}).",
                                       listing->exit_code.value_or(-1)));
  }
  const auto changes = nft_ruleset_changes(listing->out);
  if (!changes) {
    return std::unexpected("No se pudieron leer las reglas de nftables; no se agregó la regla.");
  }
  if (changes->empty()) return {};  // nothing drops the traffic, and no rule of ours is left
  return change(options, FirewallManager::nftables, options.nft_program, {"-j", "-f", "-"},
                *changes);
}

std::string helper_program(const FirewallOptions& options) {
  if (!options.helper_program.empty()) return options.helper_program;
  return platform::helper_beside_program(kHelperName).string();
}

}  // namespace

namespace {

// The manager, and for ufw what `ufw status` printed (asking it again costs a second start).
FirewallManager detect(const FirewallOptions& options, std::string* ufw_status) {
  auto firewalld = run(options, options.firewall_cmd_program, {"--state"}, options.status_limit);
  if (firewalld && firewalld->exit_code == 0) return FirewallManager::firewalld;
  platform::FileSystem& files = options.files ? *options.files : platform::system_files();
  const auto config = files.read_file_up_to(options.ufw_config, 1 << 16);
  if (!config || !ufw_config_enabled(*config)) return FirewallManager::nftables;
  auto ufw = run(options, options.ufw_program, {"status"}, options.status_limit);
  if (!ufw || ufw->exit_code != 0 || !ufw_status_active(ufw->out)) {
    return FirewallManager::nftables;
  }
  if (ufw_status != nullptr) *ufw_status = std::move(ufw->out);
  return FirewallManager::ufw;
}

}  // namespace

FirewallManager detect_firewall_manager(const FirewallOptions& options) {
  return detect(options, nullptr);
}

bool firewall_status_body(const FirewallOptions& options) {
  std::string ufw_status;
  switch (detect(options, &ufw_status)) {
    case FirewallManager::firewalld:
      return firewalld_status(options);
    case FirewallManager::ufw:
      return ufw_status_lists_the_rules(ufw_status);
    case FirewallManager::nftables:
      break;
  }
  auto listing = run(options, options.nft_program, {"-j", "list", "ruleset"}, options.status_limit);
  if (!listing || listing->exit_code != 0) return false;
  return nft_ruleset_lets_ports_in(listing->out).value_or(false);
}

std::expected<void, std::string> open_firewall_ports(const FirewallOptions& options) {
  switch (detect(options, nullptr)) {
    case FirewallManager::firewalld:
      return firewalld_open(options);
    case FirewallManager::ufw:
      return ufw_open(options);
    case FirewallManager::nftables:
      break;
  }
  return nftables_open(options);
}

std::expected<void, std::string> firewall_allow_body(const FirewallOptions& options) {
  const bool elevate = options.elevate.value_or(!platform::process_is_privileged());
  if (!elevate) return open_firewall_ports(options);

  // The helper tells what went wrong on its standard output.
  const std::string helper = helper_program(options);
  auto result = run(options, options.elevate_program, {helper, "abrir"}, options.allow_limit);
  if (!result) return std::unexpected(run_failure(options.elevate_program, result.error()));
  const int code = result->exit_code.value_or(-1);
  if (code == 0) return {};
  if (code == kElevationDismissed || code == kElevationRefused) {
    return std::unexpected(std::string(kFirewallCancelledText));
  }
  std::string said = result->out;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) {
    said.pop_back();
  }
  if (!said.empty()) return std::unexpected(said);
  return std::unexpected(
      fmt::format("El sistema no aceptó la regla del firewall (código {}).", code));
}

}  // namespace mercavo
