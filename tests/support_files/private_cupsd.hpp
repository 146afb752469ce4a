#pragma once
// A private CUPS server for tests and benchmarks, never the machine's own printers.
//
// `cupsd -f` runs as a child of the test with its own configuration (cupsd.conf and
// cups-files.conf in a fresh folder), its own request root, state, cache and logs, and listens
// only on a Unix socket in that folder. While it runs, this process's CUPS_SERVER names that
// socket and CUPS_SERVERROOT names its configuration folder, so the CUPS client library, `lp`
// and `lpadmin` started from the test, and the spooler seam all talk to it alone. Jobs stay in
// the request root after printing (PreserveJobFiles), as the spool-file road needs.
//
// A printer is a loopback listener on 127.0.0.1: a raw queue whose device is
// socket://127.0.0.1:PORT hands it every job's bytes unchanged.
//
// One server serves a whole test program (`shared()`), started on first use and stopped by its
// pid at exit: the CUPS client keeps its server per thread, so the address must not change while
// the program runs. Tests use queues of their own names.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support_files/temp_folder.hpp"

namespace mercavo::test {

class ChildProcess;

// A stand-in receipt printer: a TCP listener on 127.0.0.1 (a free port) that keeps the bytes of
// each connection as one received job.
class LoopbackPrinter {
 public:
  LoopbackPrinter();
  ~LoopbackPrinter();
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  std::uint16_t port() const { return port_; }
  // "socket://127.0.0.1:PORT" with the options a raw test queue needs.
  std::string device_uri() const;
  // The next job received, waiting up to `limit`.
  std::optional<std::string> next_job(std::chrono::milliseconds limit);

 private:
  void serve();

  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable received_;
  std::deque<std::string> jobs_;
  std::thread thread_;
};

class PrivateCupsd {
 public:
  // The test program's server, started on first call; throws std::runtime_error with cupsd's
  // log when it does not come up within 20 s.
  static PrivateCupsd& shared();

  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  const std::filesystem::path& folder() const { return folder_.path(); }
  std::filesystem::path request_root() const { return folder_ / "spool"; }
  std::filesystem::path socket_path() const { return folder_ / "cups.sock"; }

  // Adds an enabled raw queue (no driver) with the device address; throws on failure.
  void add_raw_queue(const std::string& name, const std::string& device_uri);
  // Makes the queue the server's default destination.
  void set_default(const std::string& name);
  // Stops the queue (as a paused printer) or starts it again.
  void set_paused(const std::string& name, bool paused);
  // Prints the bytes with `lp -d QUEUE -o raw -t TITLE`, as a POS program's driverless print
  // would; returns the job id that lp reports, or throws.
  std::uint32_t lp_raw(const std::string& queue, std::string_view data,
                       const std::string& title = "ticket");
  // Stops the server where it stands (SIGSTOP): it still takes connections and never answers,
  // a spooler that hangs. It goes on (SIGCONT) when the returned guard goes.
  class Frozen {
   public:
    explicit Frozen(int pid);
    ~Frozen();
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

   private:
    int pid_;
  };
  [[nodiscard]] std::unique_ptr<Frozen> freeze();
  // Runs a CUPS command-line tool against this server; returns its output (stdout and stderr)
  // or throws when it fails or runs for more than 20 s.
  std::string run_tool(const std::vector<std::string>& argv);
  // The server's error log, for failure messages, and its access log (one line a request).
  std::string error_log() const;
  std::string access_log() const;
  // Subscriptions the server has granted so far, and a wait (up to 20 s) until it has granted
  // `count`: a watch has learnt its queue once its subscription is granted.
  std::size_t subscriptions_granted() const;
  bool wait_for_subscriptions(std::size_t count) const;

 private:
  PrivateCupsd();

  testing::TempFolder folder_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace mercavo::test
