#pragma once
// The 23 commands of the web interface: their names, and which of them run on the event loop and
// which as background tasks.

#include <cstdint>
#include <span>
#include <string_view>

namespace mercavo {

enum class CommandId : std::uint8_t {
  // On the event loop.
  SupportLog,
  SupportFail,
  SupportResolve,
  SupportIncidents,
  SupportInfo,
  LoadConfig,
  SaveConfig,
  LinkStatus,
  LiveSnapshot,
  LiveTestSale,
  OpenCaptures,
  CalibratePreview,
  // As background tasks.
  DiagnoseProgram,
  PrintTest,
  LinkConnect,
  ListPrinters,
  LinkDisconnect,
  SaveCapture,
  Calibrate,
  SpoolReport,
  TicketProbe,
  FirewallStatus,
  FirewallAllow,
};

inline constexpr std::size_t kCommandCount = 23;

struct CommandInfo {
  CommandId id;
  std::string_view name;
  bool background;
};

// The command named exactly `name` (same bytes, case and length), or nullptr. Only the names of
// the same length are compared; a name shorter than 9 or longer than 17 bytes is refused
// without looking at its bytes.
const CommandInfo* find_command(std::string_view name);

// Every command, in the dispatcher's table order.
std::span<const CommandInfo> all_commands();

const CommandInfo& command_info(CommandId id);

}  // namespace mercavo
