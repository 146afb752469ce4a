#include "lan/firewall.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "base/text.hpp"
#include "lan/firewall_rules.hpp"
#include "platform/privileges.hpp"

namespace mercavo {
namespace {

// pkexec's exit codes: the user dismissed the prompt; the elevation failed for any other reason
// (not authorised, no authentication agent, no polkit, a helper that cannot be run), which
// pkexec tells on its standard error.
constexpr int kElevationDismissed = 126;
constexpr int kElevationFailed = 127;

constexpr std::string_view kHelperName = "mercavo-firewall";

// How much of a tool's own words an answer carries.
constexpr std::size_t kReasonLimit = 300;

// The record is a few lines; anything longer is not one.
constexpr std::size_t kRecordLimit = 1 << 16;

platform::ChildProcesses& runner(const FirewallOptions& options) {
  return options.children ? *options.children : platform::system_child_processes();
}

platform::FileSystem& files_of(const FirewallOptions& options) {
  return options.files ? *options.files : platform::system_files();
}

// A tool's own words, fit to show and log: every run of control characters and blanks becomes one
// space, the ends are trimmed, ill-formed bytes become U+FFFD and a long text is cut.
std::string reported_reason(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const Utf8Char c : Utf8Chars(text)) {
    const char32_t v = c.value;
    if (v < 0x20 || (v >= 0x7f && v < 0xa0) || is_white_space(v)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    append_utf8(out, v);
  }
  if (count_code_points(out) > kReasonLimit) {
    out = std::string(first_code_points(out, kReasonLimit - 1)) + "…";
  }
  return out;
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

// Runs one change to the rules: its exit code, or the runner's failure as the texts of
// firewall_allow_body.
std::expected<int, std::string> run_change(const FirewallOptions& options,
                                           const std::string& program,
                                           std::vector<std::string> args,
                                           std::optional<std::string> input = {}) {
  auto result = run(options, program, std::move(args), options.change_limit, std::move(input));
  if (!result) return std::unexpected(run_failure(program, result.error()));
  return result->exit_code.value_or(-1);
}

// Runs one change; its failure as the texts of firewall_allow_body.
std::expected<void, std::string> change(const FirewallOptions& options, FirewallManager manager,
                                        const std::string& program, std::vector<std::string> args,
                                        std::optional<std::string> input = {}) {
  const auto code = run_change(options, program, std::move(args), std::move(input));
  if (!code) return std::unexpected(code.error());
  if (*code == 0) return {};
  return std::unexpected(
      fmt::format("{} no aceptó la regla del firewall (código {}).", manager_name(manager), *code));
}

// Removes rules an earlier version added. Both ufw and firewalld answer a rule that is not there
// with a notice and exit code 0, so only a real refusal fails.
std::expected<void, std::string> withdraw(const FirewallOptions& options, FirewallManager manager,
                                          const std::string& program,
                                          std::vector<std::string> args) {
  const auto code = run_change(options, program, std::move(args));
  if (!code) return std::unexpected(code.error());
  if (*code == 0) return {};
  return std::unexpected(fmt::format("{} no quitó las reglas anteriores del firewall (código {}).",
                                     manager_name(manager), *code));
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

// What the rules that decide say about the tablet's traffic.
enum class RulesAnswer { open, closed, unreadable };

RulesAnswer firewalld_answer(const FirewallOptions& options) {
  const auto zones = firewalld_zones(options);
  if (zones.empty()) return RulesAnswer::unreadable;
  for (const std::string& zone : zones) {
    auto listed = run(options, options.firewall_cmd_program,
                      {"--zone=" + zone, "--list-rich-rules"}, options.status_limit);
    if (!listed || listed->exit_code != 0) return RulesAnswer::unreadable;
    if (!firewalld_lists_the_rules(listed->out)) return RulesAnswer::closed;
  }
  return RulesAnswer::open;
}

std::expected<void, std::string> firewalld_open(const FirewallOptions& options) {
  const auto zones = firewalld_zones(options);
  if (zones.empty()) {
    return std::unexpected("firewalld no dijo qué zonas usa; no se pudo agregar la regla.");
  }
  for (const std::string& zone : zones) {
    // Earlier versions let UDP in on every port: that goes first, or it would stay open.
    std::vector<std::string> earlier = {"--permanent", "--zone=" + zone};
    for (const std::string& rule : firewalld_earlier_rich_rules()) {
      earlier.push_back("--remove-rich-rule=" + rule);
    }
    if (auto removed = withdraw(options, FirewallManager::firewalld, options.firewall_cmd_program,
                                std::move(earlier));
        !removed) {
      return removed;
    }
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
  // Earlier versions let UDP in on every port: that goes first, or it would stay open.
  for (auto& args : ufw_withdraw_commands()) {
    if (auto removed =
            withdraw(options, FirewallManager::ufw, options.ufw_program, std::move(args));
        !removed) {
      return removed;
    }
  }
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

// firewalld when it runs, else ufw when it is enabled and says it is active, else nftables.
FirewallManager detect(const FirewallOptions& options) {
  auto firewalld = run(options, options.firewall_cmd_program, {"--state"}, options.status_limit);
  if (firewalld && firewalld->exit_code == 0) return FirewallManager::firewalld;
  const auto config = files_of(options).read_file_up_to(options.ufw_config, 1 << 16);
  if (!config || !ufw_config_enabled(*config)) return FirewallManager::nftables;
  auto ufw = run(options, options.ufw_program, {"status"}, options.status_limit);
  if (!ufw || ufw->exit_code != 0 || !ufw_status_active(ufw->out)) {
    return FirewallManager::nftables;
  }
  return FirewallManager::ufw;
}

struct RulesReading {
  FirewallManager manager;  // the one in use, as far as this process can tell
  RulesAnswer answer;
};

// The rules that decide, read as far as this process may: firewalld answers every user, ufw and
// nftables only root. An enabled ufw that cannot be asked is taken to be the one in use.
RulesReading read_rules(const FirewallOptions& options) {
  auto firewalld = run(options, options.firewall_cmd_program, {"--state"}, options.status_limit);
  if (firewalld && firewalld->exit_code == 0) {
    return {FirewallManager::firewalld, firewalld_answer(options)};
  }
  bool ufw_unanswered = false;
  const auto config = files_of(options).read_file_up_to(options.ufw_config, 1 << 16);
  if (config && ufw_config_enabled(*config)) {
    auto ufw = run(options, options.ufw_program, {"status"}, options.status_limit);
    if (ufw && ufw->exit_code == 0) {
      if (ufw_status_active(ufw->out)) {
        return {FirewallManager::ufw,
                ufw_status_lists_the_rules(ufw->out) ? RulesAnswer::open : RulesAnswer::closed};
      }
    } else {
      ufw_unanswered = true;
    }
  }
  auto listing = run(options, options.nft_program, {"-j", "list", "ruleset"}, options.status_limit);
  if (listing && listing->exit_code == 0) {
    if (const auto lets_in = nft_ruleset_lets_ports_in(listing->out)) {
      return {FirewallManager::nftables, *lets_in ? RulesAnswer::open : RulesAnswer::closed};
    }
  }
  return {ufw_unanswered ? FirewallManager::ufw : FirewallManager::nftables,
          RulesAnswer::unreadable};
}

// The rules as `manager` is given them, one per line.
std::vector<std::string> rules_as_given(FirewallManager manager) {
  switch (manager) {
    case FirewallManager::firewalld:
      return firewalld_rich_rules();
    case FirewallManager::ufw: {
      std::vector<std::string> out;
      for (const auto& args : ufw_allow_commands()) {
        std::string line;
        for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
        out.push_back(std::move(line));
      }
      return out;
    }
    case FirewallManager::nftables:
      break;
  }
  // What nft is handed for one chain that drops everything: the program's rules, whole.
  constexpr std::string_view kDroppingChain =
      R"({"nftables":[{"chain":{"family":"inet","table":"t","name":"c","hook":"input",)"
      R"("policy":"drop"}}]})";
  return {nft_ruleset_changes(kDroppingChain).value_or(std::string())};
}

bool trusted(const std::expected<platform::PathOwnership, std::string>& ownership,
             platform::PathOwnership::Kind kind) {
  return ownership && ownership->kind == kind && ownership->owned_by_administrator &&
         !ownership->writable_by_others;
}

// The helper's record stands for the rules this program opens through `manager`, and nobody but
// the administrator could have put it there.
bool record_stands(const FirewallOptions& options, FirewallManager manager) {
  platform::FileSystem& files = files_of(options);
  const std::filesystem::path& record = options.open_record;
  if (!trusted(files.ownership(record.parent_path()), platform::PathOwnership::Kind::folder) ||
      !trusted(files.ownership(record), platform::PathOwnership::Kind::file)) {
    return false;
  }
  const auto text = files.read_file_up_to(record, kRecordLimit);
  return text && *text == firewall_record_text(manager);
}

std::expected<void, std::string> open_through(const FirewallOptions& options,
                                              FirewallManager manager) {
  switch (manager) {
    case FirewallManager::firewalld:
      return firewalld_open(options);
    case FirewallManager::ufw:
      return ufw_open(options);
    case FirewallManager::nftables:
      break;
  }
  return nftables_open(options);
}

}  // namespace

FirewallManager detect_firewall_manager(const FirewallOptions& options) {
  return detect(options);
}

std::string firewall_record_text(FirewallManager manager) {
  std::string text =
      fmt::format("Mercavo Connector: puertos abiertos\nmanager {}\n", manager_name(manager));
  for (const std::string& rule : rules_as_given(manager)) text += "rule " + rule + "\n";
  return text;
}

bool firewall_status_body(const FirewallOptions& options) {
  const RulesReading reading = read_rules(options);
  if (reading.answer != RulesAnswer::unreadable) return reading.answer == RulesAnswer::open;
  return record_stands(options, reading.manager);
}

std::expected<void, std::string> open_firewall_ports(const FirewallOptions& options) {
  return open_through(options, detect(options));
}

std::expected<void, std::string> open_firewall_ports_and_record(const FirewallOptions& options) {
  platform::FileSystem& files = files_of(options);
  const std::filesystem::path& record = options.open_record;
  // An earlier record goes first: if this opening fails, nothing claims the ports are open.
  if (auto removed = files.remove_file(record); !removed && files.ownership(record)) {
    return std::unexpected(
        fmt::format("No se pudo quitar la constancia anterior del firewall: {}", removed.error()));
  }
  const FirewallManager manager = detect(options);
  if (auto opened = open_through(options, manager); !opened) return opened;
  switch (read_rules(options).answer) {
    case RulesAnswer::open:
      break;
    case RulesAnswer::closed:
      return std::unexpected(
          std::string("Se agregaron las reglas, pero el firewall todavía no deja pasar a la "
                      "tableta."));
    case RulesAnswer::unreadable:
      return std::unexpected(
          std::string("Se agregaron las reglas, pero no se pudo comprobar que el firewall deje "
                      "pasar a la tableta."));
  }
  const auto record_failed = [&](const std::string& error) {
    return std::unexpected(fmt::format(
        "Los puertos quedaron abiertos, pero no se pudo guardar la constancia en {}: {}",
        record.string(), error));
  };
  if (auto made = files.make_public_folder(record.parent_path()); !made) {
    return record_failed(made.error());
  }
  if (auto saved = files.replace_public_file(record, firewall_record_text(manager)); !saved) {
    return record_failed(saved.error());
  }
  return {};
}

std::expected<void, std::string> firewall_allow_body(const FirewallOptions& options) {
  const bool elevate = options.elevate.value_or(!platform::process_is_privileged());
  if (!elevate) return open_firewall_ports(options);

  const std::string helper = helper_program(options);
  auto result = run(options, options.elevate_program, {helper, "abrir"}, options.allow_limit);
  if (!result) return std::unexpected(run_failure(options.elevate_program, result.error()));
  const int code = result->exit_code.value_or(-1);
  if (code == 0) return {};
  if (code == kElevationDismissed) return std::unexpected(std::string(kFirewallCancelledText));
  const std::string reason = reported_reason(result->err);
  if (code == kElevationFailed) {
    if (reason.empty()) {
      return std::unexpected(
          fmt::format("No se pudo obtener el permiso de administrador (código {}).", code));
    }
    return std::unexpected(fmt::format(
        "No se pudo obtener el permiso de administrador. El sistema respondió: {}", reason));
  }
  // The helper ran: it tells what went wrong on its standard output.
  if (std::string said = reported_reason(result->out); !said.empty()) {
    return std::unexpected(std::move(said));
  }
  if (!reason.empty()) {
    return std::unexpected(fmt::format(
        "El sistema no aceptó la regla del firewall (código {}). El sistema respondió: {}", code,
        reason));
  }
  return std::unexpected(
      fmt::format("El sistema no aceptó la regla del firewall (código {}).", code));
}

}  // namespace mercavo
