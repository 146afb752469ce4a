#include "spool/printer_watch.hpp"

#include <fmt/core.h>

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
  auto unchanged = [&host, &stop, generation] {
    return !stop.load() && host.printer_generation() == generation;
  };
  auto watched = watch_print_queue(capture, *settings.printer, host.print_jobs_seen(),
                                   host.print_job_queue(), generic, unchanged);
  if (watched) return;
  host.log_warning(fmt::format("No se puede vigilar la impresora \"{}\": {}", *settings.printer,
                               watched.error()));
  capture.clock.sleep_for(60s);
}

void run_printer_thread(PrinterWatchHost& host, const PrintCapture& capture,
                        const std::atomic<bool>& stop) {
  while (!stop.load()) run_printer_cycle(host, capture, stop);
}

}  // namespace mercavo
