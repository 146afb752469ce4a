#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/privileges.hpp"

namespace mercavo::platform {

bool process_is_privileged() {
  return ::geteuid() == 0;
}

std::expected<std::filesystem::path, std::string> make_private_temp_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "mercavo-XXXXXX").string();
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    int err = errno;
    return std::unexpected(fmt::format("{} (os error {})", std::strerror(err), err));
  }
  return std::filesystem::path(pattern);
}

void remove_private_temp_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace mercavo::platform
