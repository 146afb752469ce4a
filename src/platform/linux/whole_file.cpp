#include "platform/linux/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mercavo::platform::linux_detail {

std::expected<std::string, int> read_whole_file(const char* path, std::size_t limit) {
  // Non-blocking, so that a FIFO where a file should be cannot hold the caller forever (it reads
  // as empty, or fails with EAGAIN); regular files and /proc files read as usual.
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  std::string data;
  // A regular file tells its size up front (files under /proc say 0 and are read in steps).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > limit) {
      ::close(fd);
      return std::unexpected(EFBIG);
    }
    data.reserve(size);
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - std::min(limit, data.size())) {
      ::close(fd);
      return std::unexpected(EFBIG);
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace mercavo::platform::linux_detail
