#pragma once
// The firewall rules that let the tablet reach this computer: nftables accept rules in the
// connector's own table (inet mercavo_connector) for the LAN listener's TCP ports and for UDP,
// from private networks only. Adding them writes a fixed script (no outside text in it) to a
// private file and loads it with `nft -f`, through pkexec when the program is not root; the
// status reads the table back and checks that it holds exactly those rules.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "platform/child_process.hpp"

namespace mercavo {

inline constexpr std::string_view kFirewallCancelledText =
    "Se canceló el permiso de administrador. Vuelve a intentarlo y elige \"Sí\".";

struct FirewallOptions {
  platform::ChildProcesses* children = nullptr;  // the system's runner when null
  // Whether to elevate; when none, elevation is used unless the process is root.
  std::optional<bool> elevate;
  std::string nft_program = "/usr/sbin/nft";
  std::string elevate_program = "pkexec";
  std::chrono::milliseconds status_limit{10'000};
  // Long enough for the user to answer the administrator prompt.
  std::chrono::milliseconds allow_limit{120'000};
};

// The script that (re)creates the table: it deletes the table first, so loading it again
// replaces the rules instead of adding copies.
std::string firewall_rule_script();

// True only when the table exists and holds exactly the rules of the script.
bool firewall_status_body(const FirewallOptions& options = {});

// Loads the script (elevated when needed). Errors: "No se pudo abrir PowerShell: {}" when the
// tool cannot be started, the cancel text when the elevation is refused or dismissed, "Windows
// no aceptó la regla del firewall (código {})." when nft refuses, or the runner's time-out text.
std::expected<void, std::string> firewall_allow_body(const FirewallOptions& options = {});

}  // namespace mercavo
