/*
 * Runs the printer watch loop. Each cycle reads the settings from the host and watches the
 * configured printer's queue with a keep-running check. The check ends the watch when `stop` is
 * set or the printer generation moves. A cycle pauses 3 s when no printer is set or setup is not
 * ready, and 60 s after a failure. The live host reads configuration and generation under the
 * shared mutex, and hands out the job counter and queue directly.
 */
#include "spool/printer_watch.hpp"

#include <fmt/core.h>

#include "support/support_state.hpp"

namespace mercavo {

using namespace std::chrono_literals;

bool generic_parse_rules(const std::optional<std::string>& program) {
  return !program || *program != "sicar";
}

void run_printer_cycle(PrinterWatchHost& host, const PrintCapture& capture,
                       const std::atomic<bool>& stop) {
  const auto settings = host.read_settings();
  if (!settings.printer || !settings.ready) {
    capture.clock.sleep_for(3s);
    return;
  }
  const std::uint64_t generation = settings.printer_generation;
  const bool generic = generic_parse_rules(settings.program);
  // The watch keeps going only while the generation read with the settings still matches. A
  // changed generation ends the watch successfully, so the loop starts a new cycle at once with
  // fresh settings.
  auto unchanged = [&host, &stop, generation] {
    return !stop.load() && host.printer_generation() == generation;
  };
  auto watched = watch_print_queue(capture, *settings.printer, host.print_jobs_seen(),
                                   host.print_job_queue(), generic, unchanged);
  // A watch that ended through the check returns without pausing; only a watch that could not run
  // gets the warning and the minute's wait.
  if (watched) return;
  host.log_warning(fmt::format("No se puede vigilar la impresora \"{}\": {}", *settings.printer,
                               watched.error()));
  capture.clock.sleep_for(60s);
}

void run_printer_thread(PrinterWatchHost& host, const PrintCapture& capture,
                        const std::atomic<bool>& stop) {
  while (!stop.load()) run_printer_cycle(host, capture, stop);
}

PrinterWatchHost::Settings LivePrinterWatchHost::read_settings() {
  std::lock_guard lock(live_->mutex);
  const AppConfig& config = live_->state.config;
  return {config.printer, config.program, config.ready, live_->state.printer_generation};
}

std::uint64_t LivePrinterWatchHost::printer_generation() {
  std::lock_guard lock(live_->mutex);
  return live_->state.printer_generation;
}

void LivePrinterWatchHost::log_warning(const std::string& text) {
  if (live_->support) write_log_line(*live_->support, "WARN", text);
}

void run_printer_thread(std::shared_ptr<LiveShared> live, const std::atomic<bool>& stop,
                        const PrintCapture& capture) {
  LivePrinterWatchHost host(std::move(live));
  run_printer_thread(host, capture, stop);
}

}  // namespace mercavo
