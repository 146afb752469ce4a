#pragma once
// The printer watch: the live engine's loop that keeps the configured receipt printer's queue
// under watch once the setup is complete, starts over when another printer is chosen, and backs
// off for a minute when the printer cannot be watched.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "live/live_shared.hpp"
#include "records/spool_job.hpp"
#include "spool/print_capture.hpp"

namespace mercavo {

// What the watch needs of the live engine. Each call takes and releases the engine's mutex
// itself; the job counter and queue are cells of their own, never guarded by that mutex.
class PrinterWatchHost {
 public:
  // The settings a watch starts from, read under the engine's mutex.
  struct Settings {
    std::optional<std::string> printer;
    std::optional<std::string> program;
    bool ready = false;
    std::uint64_t printer_generation = 0;
  };

  virtual ~PrinterWatchHost() = default;
  virtual Settings read_settings() = 0;
  virtual std::uint64_t printer_generation() = 0;
  virtual std::atomic<std::uint64_t>& print_jobs_seen() = 0;
  virtual PrintJobQueue& print_job_queue() = 0;
  virtual void log_warning(const std::string& text) = 0;
};

// True for every program but exactly "sicar" (case-sensitive), and when none is configured.
bool generic_parse_rules(const std::optional<std::string>& program);

// One cycle of the watch: idle 3 s without a printer or before the setup is ready; otherwise the
// watch of the printer until the printer changes (then it returns at once) or until it fails
// (a warning and a 60 s pause). A set `stop` also ends a running watch.
void run_printer_cycle(PrinterWatchHost& host, const PrintCapture& capture,
                       const std::atomic<bool>& stop);

// The loop body: cycles until `stop` is set (the program itself never sets it).
void run_printer_thread(PrinterWatchHost& host, const PrintCapture& capture,
                        const std::atomic<bool>& stop);

// The live engine as the watch's host: its configuration and printer generation under its
// mutex, its job counter and queue, its support store for the warning.
class LivePrinterWatchHost final : public PrinterWatchHost {
 public:
  explicit LivePrinterWatchHost(std::shared_ptr<LiveShared> live) : live_(std::move(live)) {}
  Settings read_settings() override;
  std::uint64_t printer_generation() override;
  std::atomic<std::uint64_t>& print_jobs_seen() override { return live_->print_jobs_seen; }
  PrintJobQueue& print_job_queue() override { return live_->print_job_queue; }
  void log_warning(const std::string& text) override;

 private:
  std::shared_ptr<LiveShared> live_;
};

// The engine's printer loop body with the thread's own reference to the shared state.
void run_printer_thread(std::shared_ptr<LiveShared> live, const std::atomic<bool>& stop,
                        const PrintCapture& capture = system_print_capture());

}  // namespace mercavo
