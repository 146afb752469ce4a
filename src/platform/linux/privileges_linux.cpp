/*
 * Reports root privilege by effective user id, and finds a named helper file in the folder of the
 * running executable.
 */
#include <unistd.h>

#include <system_error>

#include "platform/privileges.hpp"

namespace mercavo::platform {

bool process_is_privileged() {
  return ::geteuid() == 0;
}

std::filesystem::path helper_beside_program(std::string_view name) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the exe link cannot be read, the bare name is returned.
  if (ec) return std::filesystem::path(name);
  return self.parent_path() / name;
}

}  // namespace mercavo::platform
