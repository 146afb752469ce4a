/*
 * Builds the real background bodies by wrapping each system body in a lambda that passes in the
 * clock, environment or files it needs. The lambdas hold references to these three objects, so
 * those objects must outlive the returned bodies.
 */
#include "commands/command_services.hpp"

#include "diagnose/printer_list.hpp"
#include "diagnose/program_diagnosis.hpp"
#include "diagnose/spool_report.hpp"
#include "lan/firewall.hpp"
#include "live/calibration_run.hpp"
#include "live/pairing.hpp"
#include "live/save_capture.hpp"
#include "records/data_folder.hpp"
#include "spool/print_capture.hpp"
#include "spool/test_ticket.hpp"
#include "spool/ticket_probe.hpp"

namespace mercavo {

BackgroundBodies system_background_bodies(platform::Clock& clock, platform::Environment& env,
                                          platform::FileSystem& files) {
  BackgroundBodies b;
  b.diagnose_program = [&clock](const std::string& program) {
    return diagnose_program_body(program, clock);
  };
  // The printed value is dropped; only success or the error text is passed on.
  b.print_test = [&clock](const std::string& printer) -> std::expected<void, std::string> {
    auto printed = print_test_body(printer, clock);
    if (!printed) return std::unexpected(printed.error());
    return {};
  };
  // The live state arrives as a shared pointer and is passed to the body by reference for the
  // length of its call.
  b.link_connect = [](const std::string& code, std::shared_ptr<LiveShared> live) {
    return link_connect_body(code, *live);
  };
  b.list_printers = [&clock] { return list_printers_body(clock); };
  b.link_disconnect = [](std::shared_ptr<LiveShared> live) { link_disconnect_body(*live); };
  // A fresh services record is filled on each call, pointing at the same environment and files.
  b.save_capture = [&env, &files](const std::optional<std::string>& program,
                                  std::shared_ptr<LiveShared> live) {
    SaveCaptureServices services;
    services.env = &env;
    services.files = &files;
    return save_capture_body(program, std::move(live), services);
  };
  b.calibrate = [](const std::optional<std::string>& program, std::shared_ptr<LiveShared> live) {
    return calibrate_body(program, std::move(live));
  };
  b.spool_report = [&clock](const std::string& printer) {
    return spool_report_body(printer, clock);
  };
  b.ticket_probe = [&env, &files](const std::string& printer,
                                  bool generic) -> std::expected<SpoolJob, std::string> {
    // The captures folder is looked up on each call; if it cannot be found, its error text becomes
    // the answer and no probe runs.
    auto captures = get_captures_dir(env);
    if (!captures) return std::unexpected(captures.error());
    return ticket_probe_body(system_print_capture(), files, *captures, printer, generic);
  };
  b.firewall_status = [] { return firewall_status_body(); };
  b.firewall_allow = [] { return firewall_allow_body(); };
  return b;
}

}  // namespace mercavo
