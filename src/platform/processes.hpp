#pragma once
// Running processes: one snapshot of all of them, and the executable path of one.
// Calls keep no state and may run on any thread at the same time.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace mercavo::platform {

struct ProcessInfo {
  std::uint32_t pid = 0;
  // The executable's file name without folder, as bytes from the system (normally UTF-8, but
  // not checked: callers decode it).
  std::string exe_name;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Every process of one snapshot, the caller's own included; empty when no snapshot can be
  // taken. On Linux the name comes from the executable (/proc/<pid>/exe), else from the first
  // word of the command line, else from the kernel's short name.
  virtual std::vector<ProcessInfo> list_processes() = 0;

  // The full path of the process's executable, or the error text: "OpenProcess: {message}
  // (0x{code:08X})" when the process cannot be opened (it does not exist), or
  // "QueryFullProcessImageName: {message}" when its executable cannot be told.
  virtual std::expected<std::string, std::string> image_path(std::uint32_t pid) = 0;

  // The calling process's own id.
  virtual std::uint32_t own_pid() = 0;
};

// The real processes (/proc on Linux).
Processes& system_processes();

}  // namespace mercavo::platform
