#pragma once
// Serial ports: which ones the system announces, and whether one can be opened exclusively right
// now. On Linux the ports are the entries of /sys/class/tty that have a device behind them, and
// each is opened through its node in /dev.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mercavo::platform {

struct SerialPortEntry {
  std::string port;          // the port's name (ttyS0, ttyUSB0)
  std::string announced_by;  // what announced it: the driver or device behind it
};

struct SerialOpenResult {
  enum class Status { free, busy, failed };
  Status status = Status::free;
  int error_code = 0;   // failed: the system's error number
  std::string message;  // failed: the system's text for it
};

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;

  // The ports in the system's order (by name); empty when none or when they cannot be listed.
  virtual std::vector<SerialPortEntry> list_ports() = 0;

  // Opens the port's device for reading and writing for an instant, without making it the
  // caller's controlling terminal, without waiting for the line, and holding it exclusively
  // while open; then closes it. busy: another program holds it (it refused the open, keeps it
  // locked or in exclusive mode, or has it open); failed: any other error. May block while the
  // device driver does: callers put a time limit on it. Any thread may call.
  virtual SerialOpenResult try_open_exclusive(const std::string& port) = 0;
};

// The system's ports (/sys, /dev and /proc).
SerialPorts& system_serial_ports();

// Ports under other roots, for tests: `sys_root` stands for /sys, `dev_root` for /dev.
std::unique_ptr<SerialPorts> make_serial_ports(std::filesystem::path sys_root,
                                               std::filesystem::path dev_root);

}  // namespace mercavo::platform
