/*
 * Sets up the desktop tests' environment: one X server and session bus shared for the process, a
 * private home per program, and /proc readers for a process's descendants and names.
 * ProgramHome::start builds an env command line that points every per-user folder into its own
 * folder. Options choose display, bus, probe and error capture. The /proc readers treat unreadable
 * files as empty, so a process vanishing mid-scan is skipped.
 */
#include "support_files/desktop_session.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace mercavo::test {

// The session is created on the first call and kept for the process; a failure is remembered too,
// so later calls return the same error without retrying.
std::expected<DesktopSession*, std::string> DesktopSession::shared() {
  static std::unique_ptr<DesktopSession> session;
  static std::string failure;
  if (!session && failure.empty()) {
    auto made = std::make_unique<DesktopSession>();
    auto xvfb = Xvfb::start();
    // The bus starts only once the X server is up; otherwise the X server's error is the one
    // reported.
    auto bus = xvfb ? SessionBus::start(made->folder_ / "bus")
                    : std::unexpected<std::string>("no X server");
    if (!xvfb) {
      failure = xvfb.error();
    } else if (!bus) {
      failure = bus.error();
    } else {
      made->xvfb_ = std::move(*xvfb);
      made->bus_ = std::move(*bus);
      session = std::move(made);
    }
  }
  if (!session) return std::unexpected(failure);
  return session.get();
}

ProgramHome::ProgramHome(std::string program, std::string probe)
    : program_(std::move(program)), probe_(std::move(probe)) {
  // Each XDG folder gets its own directory; run is then limited to its owner, as XDG_RUNTIME_DIR
  // requires.
  for (const char* name : {"appdata", "config", "data", "cache", "run"}) {
    std::filesystem::create_directories(folder_ / name);
  }
  ::chmod((folder_ / "run").c_str(), 0700);
  std::filesystem::create_directories(data_dir());
}

std::filesystem::path ProgramHome::data_dir() const {
  return folder_ / "appdata" / "com.norvale.mercavo.connector";
}

std::filesystem::path ProgramHome::autostart_file() const {
  return config_home() / "autostart" / "com.norvale.mercavo.connector.desktop";
}

std::unique_ptr<ChildProcess> ProgramHome::start(const DesktopSession& desktop,
                                                 const StartOptions& options) {
  // The program is started through env, so the variables below override the test's environment for
  // this child only.
  std::vector<std::string> argv = {"/usr/bin/env"};
  // Without a display, DISPLAY is removed instead of being inherited from the test's environment.
  if (!options.with_display) argv.push_back("--unset=DISPLAY");
  argv.insert(argv.end(), {
                              "HOME=" + folder_.path().string(),
                              "APPDATA=" + (folder_ / "appdata").string(),
                              "XDG_CONFIG_HOME=" + config_home().string(),
                              "XDG_DATA_HOME=" + (folder_ / "data").string(),
                              "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                              "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                              "GDK_BACKEND=x11",
                              "MERCAVO_BACKEND_URL=" + options.backend_url,
                              "MERCAVO_BACKEND_KEY=clave",
                              "COMPUTERNAME=CAJA-9",
                          });
  // No bus: an address where none listens (an unset one would have GLib start a bus for the
  // display).
  argv.push_back(
      "DBUS_SESSION_BUS_ADDRESS=" +
      (options.with_bus ? desktop.bus_address() : "unix:path=" + (folder_ / "no-bus").string()));
  const std::string& program = options.probe ? probe_ : program_;
  if (options.capture_errors) {
    // The shell joins stderr to stdout; $0 is the program and $@ its arguments, and exec replaces
    // the shell so no extra process stays.
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", program});
  } else {
    argv.push_back(program);
  }
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  auto child = ChildProcess::start(
      argv, options.with_display ? std::optional(desktop.display()) : std::nullopt);
  // Returns null when the child could not be started; the error text is dropped.
  return child ? std::move(*child) : nullptr;
}

std::string ProgramHome::log() const {
  std::string all;
  std::error_code ec;
  // Joins every file in the logs folder in directory order; a missing folder sets ec and gives an
  // empty string.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "logs", ec)) {
    all += read_text(entry.path());
  }
  return all;
}

std::string run_in_page(ChildProcess& probe, const std::string& body,
                        std::chrono::milliseconds limit) {
  // Writes one line and waits up to limit for one line back; a failed write or no reply both give
  // an empty string.
  if (!probe.write_line(body)) return "";
  return probe.read_line(limit).value_or("");
}

std::set<int> descendant_processes(int pid) {
  std::set<int> tree{pid};
  bool grew = true;
  // Full /proc scans repeat until one adds no process, so a grandchild listed before its parent is
  // found on a later pass.
  while (grew) {
    grew = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_text(entry.path() / "stat");
      // The name in parentheses may itself contain ')', so the last one is used; in ") S 123", the
      // parent id starts four characters after it.
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) continue;
      // After the name: the state, then the parent's id.
      const int parent = std::atoi(stat.c_str() + close + 4);
      if (tree.contains(parent) && tree.insert(std::stoi(name)).second) grew = true;
    }
  }
  // The root is removed, leaving only descendants.
  tree.erase(pid);
  return tree;
}

std::string process_name(int pid) {
  // comm ends with a newline, which is stripped; a process that is gone gives an empty name.
  std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace mercavo::test
