#pragma once
// The desktop the desktop program's tests and benchmarks run it on: one Xvfb with its window
// manager and one private session bus per process, and for each run a home of its own (HOME,
// the XDG folders and APPDATA in a temporary folder) from which the program, or its test build,
// is started.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support_files/session_bus.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::test {

class DesktopSession {
 public:
  // Started on first use; an error text when the X server or the bus does not come up.
  static std::expected<DesktopSession*, std::string> shared();

  const std::string& display() const { return xvfb_->display(); }
  const std::string& bus_address() const { return bus_->address(); }

 private:
  testing::TempFolder folder_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<SessionBus> bus_;
};

struct StartOptions {
  std::vector<std::string> args;
  bool with_display = true;
  bool with_bus = true;
  std::string backend_url = "http://127.0.0.1:1";
  // The test build of the program (reads scripts to run in its page on standard input) instead
  // of the program.
  bool probe = false;
  // Standard error joined to standard output.
  bool capture_errors = false;
};

class ProgramHome {
 public:
  // `program` is the program's path, `probe` its test build's.
  ProgramHome(std::string program, std::string probe);

  std::filesystem::path data_dir() const;
  std::filesystem::path config_home() const { return folder_ / "config"; }
  std::filesystem::path autostart_file() const;
  const std::filesystem::path& root() const { return folder_.path(); }

  // The program started in this home on the shared desktop.
  std::unique_ptr<ChildProcess> start(const DesktopSession& desktop, const StartOptions& options);

  // Everything the program logged so far, all days together.
  std::string log() const;

 private:
  testing::TempFolder folder_;
  std::string program_;
  std::string probe_;
};

// Runs `body` lines through the test build: sends one line, returns the answer line ("ok …" or
// "error …"), or "" when none comes within `limit`.
std::string run_in_page(ChildProcess& probe, const std::string& body,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

// The processes below `pid` (its children, theirs, and so on): the web view's processes.
std::set<int> descendant_processes(int pid);
// The process's short name as the kernel keeps it (15 bytes at most).
std::string process_name(int pid);

// Reads the whole file ("" when missing).
std::string read_text(const std::filesystem::path& path);

}  // namespace mercavo::test
