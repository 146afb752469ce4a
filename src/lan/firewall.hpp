#pragma once
// The firewall rules that let the tablet reach this computer: the LAN listener's TCP ports and
// UDP, from private networks only, opened through the firewall manager the computer runs:
// firewalld (rich rules in each active zone, permanent, then a reload), else ufw (one allow
// rule per private range), else nftables itself when some input chain would drop the traffic:
// the rules go at the head of each such chain, since an accept in a table of the program's own
// would not overrule a drop in another table. Every rule carries the comment "Mercavo
// Connector", so opening again replaces the program's rules instead of adding copies. Earlier
// versions let UDP in on every port: under nftables those rules go with the rest of the
// program's, and through ufw and firewalld opening first deletes them by their exact form.
//
// The status is true only when the ports are really let in: the manager lists the rules, or
// no input chain of any table would drop the traffic. Without administrator rights only
// firewalld can be asked, so the helper that opens the ports as root reads them back and, when
// they let the traffic in, leaves a record under /run (gone at the next start of the machine)
// that any user can read. Rules that can be read decide; when none can, the record does, and
// only a record that nobody but the administrator could have written, naming the rules this
// program opens through the manager in use. Without either the status is false.
//
// Opening needs administrator rights: a process that is not root runs the mercavo-firewall
// helper through pkexec, which asks the user; the helper does the same work as root. Every
// tool runs through the child runner with a time limit, and no outside text reaches a command
// line (zone names that firewalld reports are passed as single arguments).

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"
#include "platform/file_system.hpp"

namespace mercavo {

inline constexpr std::string_view kFirewallCancelledText =
    "Se canceló el permiso de administrador. Vuelve a intentarlo y elige \"Sí\".";

struct FirewallOptions {
  platform::ChildProcesses* children = nullptr;  // the system's runner when null
  platform::FileSystem* files = nullptr;         // the real file system when null
  // Whether to elevate; when none, elevation is used unless the process is root.
  std::optional<bool> elevate;
  std::string nft_program = "/usr/sbin/nft";
  std::string ufw_program = "/usr/sbin/ufw";
  // Where ufw records whether it is enabled: only then is it asked (it is slow to start).
  std::string ufw_config = "/etc/ufw/ufw.conf";
  std::string firewall_cmd_program = "/usr/bin/firewall-cmd";
  std::string elevate_program = "pkexec";
  // The helper that opens the ports as root; the one beside the program's executable when
  // empty.
  std::string helper_program;
  // Each question to a tool, and each change it makes.
  std::chrono::milliseconds status_limit{10'000};
  std::chrono::milliseconds change_limit{60'000};
  // The elevated helper's whole run: long enough for the user to answer the prompt.
  std::chrono::milliseconds allow_limit{180'000};
  // The helper's record of ports it opened and saw open; its folder is made for it.
  std::filesystem::path open_record = "/run/mercavo-connector/firewall";
};

// The firewall tool that decides what gets in.
enum class FirewallManager { firewalld, ufw, nftables };

// firewalld when it runs, else ufw when it is enabled and says it is active (only root can
// ask it), else nftables.
FirewallManager detect_firewall_manager(const FirewallOptions& options = {});

// True only when the ports are really let in (see above).
bool firewall_status_body(const FirewallOptions& options = {});

// Opens the ports, elevated when needed. Errors: "No se pudo abrir {tool}: {system's text}"
// when a tool cannot be started; the cancel text when the user dismissed the administrator
// prompt; "No se pudo obtener el permiso de administrador. El sistema respondió: {reason}" for
// any other refusal of the elevation (not authorised, no authentication agent, no polkit, no
// helper), with pkexec's own words made safe to show; the helper's own text when it fails;
// "El sistema no aceptó la regla del firewall (código {})." when it fails without a word; or
// the runner's time-out text.
std::expected<void, std::string> firewall_allow_body(const FirewallOptions& options = {});

// Opens the ports through the active manager, as root. Errors: "No se pudo abrir {tool}: ...",
// "{firewalld|ufw|nftables} no aceptó la regla del firewall (código {}).", "{firewalld|ufw} no
// quitó las reglas anteriores del firewall (código {})." when the manager refuses to delete an
// earlier version's rules (one that is not there is no failure), or the runner's time-out text.
std::expected<void, std::string> open_firewall_ports(const FirewallOptions& options = {});

// The helper's work, run as root: withdraws an earlier record, opens the ports, reads the rules
// back, and only when they let the traffic in leaves the record (a folder and a file of root's
// that every user may read and nobody else may change). Errors: those of open_firewall_ports,
// a text saying the rules were added but the traffic is still not let in (or could not be
// checked), or that the record could not be written or withdrawn.
std::expected<void, std::string> open_firewall_ports_and_record(
    const FirewallOptions& options = {});

// The record's content for rules opened through `manager`: the manager and the rules as it is
// given them, so a record of other rules (another version's ports) never matches.
std::string firewall_record_text(FirewallManager manager);

}  // namespace mercavo
