// Processes from /proc. The name of a process is the file name of its executable (the exe
// link), never the kernel's 15-byte short name unless nothing better exists; the command line
// stands in where the exe link cannot be read (another user's process).

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/process_lifetime.hpp"
#include "platform/linux/whole_file.hpp"
#include "platform/processes.hpp"

namespace mercavo::platform {
namespace {

std::optional<std::string> read_link(const std::string& path, int* error) {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) {
    *error = errno;
    return std::nullopt;
  }
  buffer.resize(static_cast<std::size_t>(n));
  // The kernel marks an executable that was replaced or removed since the process started.
  constexpr std::string_view deleted = " (deleted)";
  if (buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
  return buffer;
}

// A file under /proc/<pid>/; none when the process ended or was reaped meanwhile (the read then
// fails with ESRCH) or the file cannot be read.
std::optional<std::string> read_small_file(const std::string& path) {
  constexpr std::size_t kLimit = 1 << 20;
  auto data = linux_detail::read_whole_file(path.c_str(), kLimit);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The first word of the command line (up to its NUL); "" for a process without one (a kernel
// thread, a zombie); none when it cannot be read.
std::optional<std::string> first_argument(std::uint32_t pid) {
  auto cmdline = read_small_file(fmt::format("/proc/{}/cmdline", pid));
  if (!cmdline) return std::nullopt;
  const std::size_t end = cmdline->find('\0');
  if (end != std::string::npos) cmdline->resize(end);
  return cmdline;
}

std::string file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::uint32_t hresult_of_errno(int err) {
  return err > 0 ? 0x80070000u | (static_cast<std::uint32_t>(err) & 0xFFFFu)
                 : static_cast<std::uint32_t>(err);
}

class SystemProcesses final : public Processes {
 public:
  std::uint32_t own_pid() override { return static_cast<std::uint32_t>(::getpid()); }

  std::vector<ProcessInfo> list_processes() override {
    std::vector<ProcessInfo> out;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
      std::uint32_t pid = 0;
      const char* p = entry->d_name;
      if (*p == '\0') continue;
      bool numeric = true;
      for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || pid > 429496728u) {
          numeric = false;
          break;
        }
        pid = pid * 10 + static_cast<std::uint32_t>(*p - '0');
      }
      if (!numeric) continue;
      // A process that ends while it is being looked at is simply left out.
      if (auto name = name_of(pid)) out.push_back({pid, std::move(*name)});
    }
    ::closedir(dir);
    return out;
  }

  std::expected<std::string, std::string> image_path(std::uint32_t pid) override {
    const std::string folder = fmt::format("/proc/{}", pid);
    struct stat st {};
    if (pid == 0 || ::stat(folder.c_str(), &st) != 0) {
      const int err = pid == 0 ? ENOENT : errno;
      return std::unexpected(
          fmt::format("OpenProcess: {} (0x{:08X})", std::strerror(err), hresult_of_errno(err)));
    }
    int err = 0;
    if (auto path = read_link(folder + "/exe", &err)) return *path;
    // Another user's process: its command line is still readable; only a full path will do.
    const std::string arg = first_argument(pid).value_or("");
    if (arg.starts_with('/')) return arg;
    return std::unexpected(fmt::format("QueryFullProcessImageName: {}", std::strerror(err)));
  }

 private:
  // None when the process is gone.
  static std::optional<std::string> name_of(std::uint32_t pid) {
    int err = 0;
    if (auto path = read_link(fmt::format("/proc/{}/exe", pid), &err)) return file_name(*path);
    auto arg = first_argument(pid);
    if (arg && !arg->empty()) return file_name(*arg);
    // Kernel threads have neither: their short name is all there is.
    auto comm = read_small_file(fmt::format("/proc/{}/comm", pid));
    if (!comm) return std::nullopt;
    while (!comm->empty() && comm->back() == '\n') comm->pop_back();
    return comm;
  }
};

}  // namespace

Processes& system_processes() {
  static ProcessLifetime<SystemProcesses> processes;
  return processes.get();
}

}  // namespace mercavo::platform
