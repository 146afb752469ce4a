#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "platform/file_system.hpp"

namespace mercavo::platform {
namespace {

class SystemFiles final : public FileSystem {
 public:
  std::expected<std::string, std::string> read_file(const std::filesystem::path& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return std::unexpected(
          fmt::format("No se pudo abrir {}: {}", path.string(), std::strerror(errno)));
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      return std::unexpected(fmt::format("No se pudo leer {}", path.string()));
    }
    return data;
  }
};

}  // namespace

FileSystem& system_files() {
  static SystemFiles files;
  return files;
}

}  // namespace mercavo::platform
