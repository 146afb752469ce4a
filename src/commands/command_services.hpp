#pragma once
// What the commands reach outside the program through: the clock of the background commands'
// time limits, the environment and files (the captures folder, config.json), the child runner
// that opens the captures folder, and the blocking bodies of the background commands. The
// default is the real system; tests replace single members.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/background_limits.hpp"
#include "commands/one_at_a_time.hpp"
#include "live/link_status.hpp"
#include "live/live_shared.hpp"
#include "platform/child_process.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "records/diagnosis.hpp"
#include "records/json_value.hpp"
#include "records/printer_info.hpp"
#include "records/spool_job.hpp"
#include "records/spool_report.hpp"

namespace mercavo {

// The blocking bodies of the eleven background commands. Each runs on a pool thread and may
// block; one that throws counts as crashed. An empty member means the system's body.
struct BackgroundBodies {
  std::function<DiagnosisReport(const std::string& program)> diagnose_program;
  // Nothing, or the error text.
  std::function<std::expected<void, std::string>(const std::string& printer)> print_test;
  std::function<std::expected<LinkStatus, std::string>(const std::string& code,
                                                       std::shared_ptr<LiveShared> live)>
      link_connect;
  std::function<std::vector<PrinterInfo>()> list_printers;
  std::function<void(std::shared_ptr<LiveShared> live)> link_disconnect;
  // The saved picture's path, or the error text.
  std::function<std::expected<std::string, std::string>(const std::optional<std::string>& program,
                                                        std::shared_ptr<LiveShared> live)>
      save_capture;
  std::function<std::expected<JsonValue, std::string>(const std::optional<std::string>& program,
                                                      std::shared_ptr<LiveShared> live)>
      calibrate;
  std::function<SpoolReport(const std::string& printer)> spool_report;
  // `generic`: the generic parse rules (every program but "sicar").
  std::function<std::expected<SpoolJob, std::string>(const std::string& printer, bool generic)>
      ticket_probe;
  std::function<bool()> firewall_status;
  std::function<std::expected<void, std::string>()> firewall_allow;
};

struct CommandServices {
  platform::Clock* clock = &platform::system_clock();
  platform::Environment* env = &platform::system_environment();
  platform::FileSystem* files = &platform::system_files();
  platform::ChildProcesses* children = &platform::system_child_processes();
  // Opens a folder in the desktop's file manager.
  std::string file_manager = "xdg-open";
  BackgroundBodies bodies;
  BackgroundLimits limits;
  // Bodies of one command still running past their time limit: while this many are, a new call
  // of that command is answered at once instead of starting another that would hang as well.
  std::size_t overdue_per_command = 2;
  // Background commands in progress at once; a call beyond is answered at once.
  std::size_t task_cap = 64;
  // Idle pool threads kept for the next calls.
  std::size_t idle_threads = 4;
  // The administrator prompt of firewall_allow: one open at a time.
  OneAtATime firewall_prompt;
};

// The system's bodies; their waits on the program's own lanes are on `clock`; the ticket probe
// finds the captures folder through `env` and writes there through `files`.
BackgroundBodies system_background_bodies(platform::Clock& clock, platform::Environment& env,
                                          platform::FileSystem& files);

}  // namespace mercavo
