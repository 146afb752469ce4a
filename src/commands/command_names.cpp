/*
 * Holds the fixed table of command names, each marked as an event-loop or background command.
 * Names are looked up through a per-length index built at compile time from that table.
 * find_command compares only the names of the requested length, while command_info searches the
 * table by id.
 */
#include "commands/command_names.hpp"

#include <array>

namespace mercavo {
namespace {

constexpr std::array<CommandInfo, kCommandCount> kCommands{{
    {CommandId::SupportLog, "support_log", false},
    {CommandId::SupportFail, "support_fail", false},
    {CommandId::SupportResolve, "support_resolve", false},
    {CommandId::SupportIncidents, "support_incidents", false},
    {CommandId::SupportInfo, "support_info", false},
    {CommandId::LoadConfig, "load_config", false},
    {CommandId::SaveConfig, "save_config", false},
    {CommandId::LinkStatus, "link_status", false},
    {CommandId::LiveSnapshot, "live_snapshot", false},
    {CommandId::LiveTestSale, "live_test_sale", false},
    {CommandId::OpenCaptures, "open_captures", false},
    {CommandId::CalibratePreview, "calibrate_preview", false},
    {CommandId::DiagnoseProgram, "diagnose_program", true},
    {CommandId::PrintTest, "print_test", true},
    {CommandId::LinkConnect, "link_connect", true},
    {CommandId::ListPrinters, "list_printers", true},
    {CommandId::LinkDisconnect, "link_disconnect", true},
    {CommandId::SaveCapture, "save_capture", true},
    {CommandId::Calibrate, "calibrate", true},
    {CommandId::SpoolReport, "spool_report", true},
    {CommandId::TicketProbe, "ticket_probe", true},
    {CommandId::FirewallStatus, "firewall_status", true},
    {CommandId::FirewallAllow, "firewall_allow", true},
}};

// These are the lengths of the shortest and longest names in the table, calibrate at 9 bytes and
// support_incidents at 17, and they bound the index slots.
constexpr std::size_t kShortest = 9;
constexpr std::size_t kLongest = 17;

// The commands grouped by the byte length of their names, built once from the table.
struct ByLength {
  // There is one slot for each length from 9 to 17, each with room for six names.
  std::array<std::array<const CommandInfo*, 6>, kLongest - kShortest + 1> names{};
  std::array<std::size_t, kLongest - kShortest + 1> counts{};

  // Because this runs at compile time, a name outside 9 to 17 bytes or a seventh name of one
  // length would index out of bounds and stop compilation.
  constexpr ByLength() {
    for (const CommandInfo& c : kCommands) {
      const std::size_t slot = c.name.size() - kShortest;
      names[slot][counts[slot]++] = &c;
    }
  }
};

constexpr ByLength kByLength{};

}  // namespace

const CommandInfo* find_command(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return nullptr;
  // Example: link_status is 11 bytes, so slot 2 is scanned and only its names are compared.
  const std::size_t slot = name.size() - kShortest;
  for (std::size_t i = 0; i < kByLength.counts[slot]; ++i) {
    if (kByLength.names[slot][i]->name == name) return kByLength.names[slot][i];
  }
  return nullptr;
}

std::span<const CommandInfo> all_commands() {
  return kCommands;
}

const CommandInfo& command_info(CommandId id) {
  for (const CommandInfo& c : kCommands) {
    if (c.id == id) return c;
  }
  // An id absent from the table falls back to the first entry instead of failing.
  return kCommands[0];
}

}  // namespace mercavo
