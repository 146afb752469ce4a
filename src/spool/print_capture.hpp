#pragma once
// Print queue capture: following one printer's queue, reading each new job's data (through the
// spooler or from its spool file), decoding it (EMF pages or raw ESC/POS) into lines and a cart,
// and queueing the job record where the caller reads it (the newest 10 kept).

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_shared.hpp"
#include "platform/clock.hpp"
#include "platform/emf_player.hpp"
#include "platform/ocr.hpp"
#include "platform/print_spooler.hpp"
#include "records/spool_job.hpp"

namespace mercavo {

// A job's data is cut here whatever road it came by: 2 MiB and the rest of the 16 KiB chunk
// that passed it.
inline constexpr std::size_t kSpoolDataLimit = 2'097'152 + 16'384;
inline constexpr std::size_t kQueuedJobs = 10;
inline constexpr std::size_t kJobLines = 200;
inline constexpr std::size_t kListedJobs = 64;

// The facilities a capture uses.
struct PrintCapture {
  platform::PrintSpooler& spooler;
  platform::Clock& clock;
  platform::TextRecognizer& recognizer;
  platform::EmfPlayer& player;
};

// The system's spooler, clock, OCR and EMF player.
PrintCapture system_print_capture();

// The queue's newest jobs (at most 64, ascending id); empty when it cannot be listed.
std::vector<platform::SpoolerJob> list_printer_jobs(platform::PrintSpooler& spooler,
                                                    std::string_view printer);

// Follows the printer's queue until `keep_running` returns false (asked before each wait of
// 200 ms and after each batch of jobs). Jobs queued before the start are never captured;
// each new one raises `jobs_seen` once per new-job event and lands at the back of `queue`. The
// error when the printer cannot be watched at all: "OpenPrinter: {}" or "El sistema no deja
// vigilar la cola de esta impresora.".
std::expected<void, std::string> watch_print_queue(const PrintCapture& capture,
                                                   std::string_view printer,
                                                   std::atomic<std::uint64_t>& jobs_seen,
                                                   PrintJobQueue& queue, bool generic,
                                                   const std::function<bool()>& keep_running);

// Captures one listed job: waits up to 3 s while it spools, reads its data, decodes and parses
// it. Problems are recorded in the job, never thrown.
SpoolJob capture_spool_job(const PrintCapture& capture, std::string_view printer,
                           const platform::SpoolerJob& listed, bool generic);

// Decodes the job's raw data into lines (at most 200), format, errors and cart.
void decode_spool_data(SpoolJob& job, bool generic, platform::TextRecognizer& recognizer,
                       platform::EmfPlayer& player);

// Appends the job and drops the oldest beyond 10.
void push_spool_job(PrintJobQueue& queue, SpoolJob job);

}  // namespace mercavo
