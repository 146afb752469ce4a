#pragma once
// The print spooler: the printers (queues) it knows, the jobs of one queue, a signal for new
// jobs, the data of a job, and raw printing. On Linux this is CUPS; the server is the one the
// CUPS client library finds (CUPS_SERVER, client.conf, else the local one).
// Every call may run on any thread at the same time; calls block for their time on the wire.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo::platform {

// How long one exchange with the server may wait: to connect, then for each answer. A server
// that stops answering fails the call after about their sum.
inline constexpr std::chrono::milliseconds kSpoolerConnectLimit{10'000};
inline constexpr std::chrono::milliseconds kSpoolerAnswerLimit{30'000};

// One printer queue as the spooler describes it.
struct PrinterDestination {
  std::string name;
  // The queue's device address as the spooler reports it ("socket://10.0.0.9:9100"). CUPS
  // hides the usual login, but one it cannot read as such may be left: callers remove it
  // (strip_uri_credentials) before showing the address.
  std::string port;
  // The queue's make and model (the driver), empty when the spooler gives none.
  std::string driver;
  bool is_default = false;
  // Stopped (paused), refusing jobs, or reporting a problem (paper out, offline...).
  bool offline = false;
  // The IPP printer state (3 idle, 4 processing, 5 stopped) and its state reasons as given
  // ("none" when there is nothing to report).
  int state = 3;
  std::vector<std::string> state_reasons;
  bool accepting_jobs = true;
  // "RAW" for a queue that hands the data to the device unchanged (no driver), otherwise the
  // queue's default document format; empty when neither is known.
  std::string datatype;
  // The spooler keeps the data of printed jobs (so the spool-file road can read them).
  bool keep_printed_jobs = false;
};

// One job of a queue.
struct SpoolerJob {
  std::uint32_t id = 0;
  std::string document;  // the job's name as submitted
  std::string datatype;  // the job's document format ("application/vnd.cups-raw"...)
  // The spooler is still receiving the job's data.
  bool spooling = false;
  bool completed = false;  // printed, cancelled or aborted
};

// A job's data as the spool file holds it.
struct SpoolFileData {
  std::string data;        // at most the `max_bytes` asked for
  std::uint64_t size = 0;  // the whole file's size
};

// Why a spool file could not be read.
struct SpoolFileError {
  std::string path;
  std::string message;  // the system's description
  int code = 0;         // the operating system's error code, 0 when there is none
};

// Why a raw print job failed, by the step at which it failed.
struct RawPrintError {
  enum class Step {
    open,   // the printer is unknown or cannot be reached
    start,  // the spooler refused to start the job
    write,  // the data could not be handed over, or the job could not be finished
  };
  Step step = Step::open;
  std::string message;  // the spooler's description
};

// New-job notifications of one queue, from the moment the watch was made. Destroying it ends
// the notifications (a subscription is cancelled).
class JobWatch {
 public:
  virtual ~JobWatch() = default;

  // The number of new-job events since the previous call (the first call counts from the
  // watch's creation). Does not wait; renews whatever the notifications need. An error text
  // when the spooler can no longer be asked.
  virtual std::expected<std::uint32_t, std::string> take_new_job_events() = 0;
};

class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;

  // Every queue the spooler offers, in its order; empty when it cannot be asked.
  virtual std::vector<PrinterDestination> list_printers() = 0;

  // The user's default queue's name, or none.
  virtual std::optional<std::string> default_printer() = 0;

  // One queue by its exact name, or the spooler's description of why it cannot be had
  // (unknown name, spooler not running).
  virtual std::expected<PrinterDestination, std::string> open_printer(std::string_view name) = 0;

  // The queue's jobs, unfinished and finished ones that the spooler still lists, oldest first
  // (ascending id). The error text when the queue cannot be asked.
  virtual std::expected<std::vector<SpoolerJob>, std::string> list_jobs(
      std::string_view printer) = 0;

  // Starts notifications of new jobs on the queue, or says why it cannot.
  virtual std::expected<std::unique_ptr<JobWatch>, std::string> watch_new_jobs(
      std::string_view printer) = 0;

  // The job's data through the spooler itself, at most `max_bytes`; the error text when the
  // spooler does not hand it out (CUPS never does: its spool file is the road).
  virtual std::expected<std::string, std::string> read_job_data(std::string_view printer,
                                                                std::uint32_t job_id,
                                                                std::size_t max_bytes) = 0;

  // The folder where the spooler keeps the jobs' data files.
  virtual std::filesystem::path spool_folder() = 0;

  // The path of the job's first document in the spool folder.
  virtual std::filesystem::path spool_file_path(std::uint32_t job_id) = 0;

  // Reads the job's spool file: its first `max_bytes` bytes and the whole file's size.
  virtual std::expected<SpoolFileData, SpoolFileError> read_spool_file(std::uint32_t job_id,
                                                                       std::size_t max_bytes) = 0;

  // Prints the bytes unchanged as one raw job named `document`; returns the job's id once the
  // spooler has taken all the data (it does not wait for the printer).
  virtual std::expected<std::uint32_t, RawPrintError> print_raw(std::string_view printer,
                                                                std::string_view document,
                                                                std::string_view data) = 0;
};

// The system's spooler (CUPS on Linux).
PrintSpooler& system_print_spooler();

}  // namespace mercavo::platform
