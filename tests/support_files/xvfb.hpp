#pragma once
// A private X server for tests and benchmarks, and the simulated point-of-sale window on it.
//
// Xvfb starts on a free display (-displayfd) with one 1366×768 screen of 24 bits and the
// Composite extension, and ends with the fixture. Xvfb has no window manager, so by default the
// fixture also runs tests/tools/mini_wm: it keeps WM_STATE, _NET_WM_STATE_HIDDEN and
// _NET_ACTIVE_WINDOW as a desktop's manager does, which is how minimised and active windows are
// told. The POS window (tests/tools/fake_pos, "sicar-simulado") is a GTK program that sets its
// own title and _NET_WM_PID, draws a sale table from a JSON file and takes commands on its
// standard input (reload, iconify, deiconify, cover X Y W H, uncover, quit).
//
// Children get SIGKILL when the test process dies, so nothing outlives a crashed test.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support_files/temp_folder.hpp"

namespace mercavo::test {

// A started program with pipes to its standard input and output; killed and reaped on
// destruction.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] is the program path) with DISPLAY set to `display` when given.
  static std::expected<std::unique_ptr<ChildProcess>, std::string> start(
      const std::vector<std::string>& argv, std::optional<std::string> display, int pass_fd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes one line to the child's standard input.
  bool write_line(const std::string& line);
  // The next line of the child's standard output, or none after `limit` or at its end.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Everything it prints until its output ends, each line waited for up to `limit`.
  std::string read_rest(std::chrono::milliseconds limit);
  // Closes its input, waits up to `limit` for it to end, then kills it. Returns once reaped.
  void stop(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits up to `limit` for the child to end by itself and reaps it: its exit code, or 128 plus
  // the signal that ended it. None when it still runs after `limit` (it is left running).
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string buffered_;
};

class Xvfb {
 public:
  // Starts the server (and the window manager unless `window_manager` is false); an error text
  // when it does not come up within 20 s.
  // `screen` is the screen's size and depth, as Xvfb's -screen option takes it.
  static std::expected<std::unique_ptr<Xvfb>, std::string> start(
      bool window_manager = true, const std::string& screen = "1366x768x24");
  ~Xvfb();

  // The display name, for example ":7".
  const std::string& display() const { return display_; }
  // The X server's process (benchmarks read its memory use).
  pid_t server_pid() const { return server_->pid(); }

 private:
  Xvfb() = default;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> window_manager_;
  std::string display_;
};

// One row of the simulated sale.
struct FakeSaleItem {
  std::string qty, name, price, amount;
};

struct FakeSale {
  std::string title = "SICAR Punto de Venta - Venta";
  std::vector<FakeSaleItem> items;
  std::string total = "$0.00";
  std::optional<long> articles;
  std::string cover_title = "Aviso del sistema";
};

// The sale as the JSON file the POS window reads.
std::string fake_sale_json(const FakeSale& sale);

// A typical sale: seven articles in five rows, one name long enough to wrap, total $262.50.
FakeSale sample_sale();
// The sample sale with the milk (its last row, $22.00 there) at `cents`, the total to match.
FakeSale sample_sale_with_milk_price(std::int64_t cents);

class FakePosWindow {
 public:
  // Writes `sale` to `sale_file`, starts the POS window on the server and waits until its
  // window is mapped and drawn. `program` runs a copy of the simulated POS program kept
  // elsewhere (under another file name) instead of the built one.
  static std::expected<std::unique_ptr<FakePosWindow>, std::string> start(
      const Xvfb& server, const std::filesystem::path& sale_file, const FakeSale& sale,
      std::vector<std::string> extra_args = {},
      std::optional<std::filesystem::path> program = std::nullopt);
  // Starts the POS window on a sale file that is already written (one with its own drawing).
  static std::expected<std::unique_ptr<FakePosWindow>, std::string> start_file(
      const Xvfb& server, const std::filesystem::path& sale_file,
      std::vector<std::string> extra_args = {},
      std::optional<std::filesystem::path> program = std::nullopt);
  ~FakePosWindow();

  // The X window id of the main window.
  std::uint64_t window() const { return window_; }
  pid_t pid() const { return process_->pid(); }

  // Sends a command and waits for its answer ("ok ..."); an error text otherwise.
  std::expected<void, std::string> command(const std::string& line);
  // Rewrites the sale file and has the window show it.
  std::expected<void, std::string> show_sale(const FakeSale& sale);
  // Ends the program and waits until it is gone.
  void stop();

 private:
  FakePosWindow() = default;
  std::unique_ptr<ChildProcess> process_;
  std::filesystem::path sale_file_;
  std::uint64_t window_ = 0;
};

// The path of the simulated POS program (its file name contains "sicar").
std::filesystem::path fake_pos_program();

// Polls `condition` every 10 ms of real time until it holds or `limit` passes (for waiting on
// other processes, never for the program's own timers).
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// While it lives, files this process writes cannot grow past `bytes` (writes beyond fail with
// EFBIG instead of raising SIGXFSZ): how a test makes a write run out of space, even as root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t previous_soft_ = 0;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
using ScratchFolder = ::mercavo::testing::TempFolder;

}  // namespace mercavo::test
