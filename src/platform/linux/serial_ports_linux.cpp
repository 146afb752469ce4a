// Serial ports from sysfs: every /sys/class/tty entry with a device behind it, except the
// serial8250 slots that the kernel keeps for UARTs that are not there (type 0). A port is opened
// through its /dev node with O_NOCTTY and O_NONBLOCK, taken with an exclusive lock and the
// terminal's exclusive mode for the instant it is held; it counts as busy when the open is
// refused as busy, when another holder has it locked or in exclusive mode, or when another
// process has it open (found through /proc/<pid>/fd; root passes exclusive mode, so the open
// alone cannot tell).

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/linux/process_lifetime.hpp"
#include "platform/serial_ports.hpp"

namespace mercavo::platform {
namespace {

namespace fs = std::filesystem;

std::string trimmed_file(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// Name order with the trailing number compared as a number (ttyS2 before ttyS10).
bool port_before(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    const std::string digits = s.substr(i);
    return std::tuple(s.substr(0, i), digits.size(), digits);
  };
  return split(a) < split(b);
}

std::string link_name(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return {};
  const fs::path target = fs::read_symlink(path, ec);
  return ec ? std::string() : target.filename().string();
}

// The driver behind the port's device. Newer kernels put a generic "serial-base" port device
// between the tty and the hardware; the hardware's own driver (serial, 8250, ftdi_sio...) is the
// one that names it, so that layer is looked through.
std::string announcing_driver(const fs::path& device) {
  std::error_code ec;
  fs::path at = fs::canonical(device, ec);
  if (ec) return link_name(device / "driver");
  std::string first;
  for (int depth = 0; depth < 4 && at.has_relative_path(); ++depth, at = at.parent_path()) {
    if (!fs::is_symlink(at / "driver", ec)) continue;
    const fs::path target = fs::read_symlink(at / "driver", ec);
    if (ec) continue;
    if (first.empty()) first = target.filename().string();
    if (target.string().find("/serial-base/") == std::string::npos) {
      return target.filename().string();
    }
  }
  return first;
}

// True when a process other than (self, own_fd) has the character device open.
bool held_by_another(dev_t device, int own_fd) {
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    const std::string fd_folder = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = ::opendir(fd_folder.c_str());
    if (fds == nullptr) continue;
    while (const dirent* fd_entry = ::readdir(fds)) {
      if (fd_entry->d_name[0] == '.') continue;
      if (pid == self && std::atoi(fd_entry->d_name) == own_fd) continue;
      struct stat st {};
      const std::string link = fd_folder + "/" + fd_entry->d_name;
      if (::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
        found = true;
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

SerialOpenResult failed(int err) {
  return {SerialOpenResult::Status::failed, err, std::strerror(err)};
}

class LinuxSerialPorts final : public SerialPorts {
 public:
  LinuxSerialPorts(fs::path sys_root, fs::path dev_root)
      : sys_root_(std::move(sys_root)), dev_root_(std::move(dev_root)) {}

  std::vector<SerialPortEntry> list_ports() override {
    std::vector<SerialPortEntry> out;
    std::error_code ec;
    const fs::path ttys = sys_root_ / "class" / "tty";
    for (fs::directory_iterator it(ttys, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path folder = it->path();
      const fs::path device = folder / "device";
      std::error_code dev_ec;
      if (!fs::exists(fs::symlink_status(device, dev_ec))) continue;
      if (fs::exists(folder / "type", dev_ec) && trimmed_file(folder / "type") == "0") continue;
      std::string announced = announcing_driver(device);
      if (announced.empty()) announced = link_name(device);
      if (announced.empty()) announced = "device";
      out.push_back({folder.filename().string(), announced});
    }
    std::ranges::sort(out, port_before, &SerialPortEntry::port);
    return out;
  }

  SerialOpenResult try_open_exclusive(const std::string& port) override {
    if (port.empty() || port.find('/') != std::string::npos || port == "." || port == "..") {
      return failed(ENOENT);
    }
    const std::string path = (dev_root_ / port).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == EBUSY) return {SerialOpenResult::Status::busy, 0, {}};
      return failed(err);
    }
    SerialOpenResult result;
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
      result.status = SerialOpenResult::Status::busy;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      result.status = SerialOpenResult::Status::busy;
    } else {
      const bool made_exclusive = ::ioctl(fd, TIOCEXCL) == 0;
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && held_by_another(st.st_rdev, fd)) {
        result.status = SerialOpenResult::Status::busy;
      }
      if (made_exclusive) ::ioctl(fd, TIOCNXCL);
    }
    ::close(fd);
    return result;
  }

 private:
  fs::path sys_root_;
  fs::path dev_root_;
};

}  // namespace

SerialPorts& system_serial_ports() {
  static ProcessLifetime<LinuxSerialPorts> ports(fs::path("/sys"), fs::path("/dev"));
  return ports.get();
}

std::unique_ptr<SerialPorts> make_serial_ports(std::filesystem::path sys_root,
                                               std::filesystem::path dev_root) {
  return std::make_unique<LinuxSerialPorts>(std::move(sys_root), std::move(dev_root));
}

}  // namespace mercavo::platform
