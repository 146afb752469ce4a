/*
 * Counts a folder's entries other than "." and "..", and turns a failed open or read into the
 * system's error text together with its number.
 */
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/folder_entries.hpp"

namespace mercavo::platform {

std::expected<std::size_t, OsError> count_folder_entries(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    const int err = errno;
    return std::unexpected(OsError{std::strerror(err), err});
  }
  std::size_t count = 0;
  for (;;) {
    // errno is cleared before each readdir, because a null result means either the end or an
    // error, and only a nonzero errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected(OsError{std::strerror(err), err});
      return count;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
}

}  // namespace mercavo::platform
