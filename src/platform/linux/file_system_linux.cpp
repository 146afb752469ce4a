#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "platform/file_system.hpp"
#include "platform/linux/descriptor.hpp"

namespace mercavo::platform {
namespace {

std::string path_error(std::string_view what, const std::filesystem::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), os_error_text(err));
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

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

  std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                std::string_view data) override {
    return replace(path, data, 0666);
  }

  std::expected<void, std::string> replace_private_file(const std::filesystem::path& path,
                                                        std::string_view data) override {
    return replace(path, data, 0600);
  }

  std::expected<void, std::string> replace(const std::filesystem::path& path, std::string_view data,
                                           mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().string();

    // A name no other save shares: this process, a per-process counter, O_EXCL as the referee.
    std::filesystem::path temp;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
      temp = folder / fmt::format(".{}.{}-{}.tmp", name, ::getpid(), counter.fetch_add(1));
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd < 0 && (errno != EEXIST || tries > 100)) return std::unexpected(os_error_text(errno));
    }
    Descriptor file(fd);
    auto fail = [&](int err) -> std::expected<void, std::string> {
      ::unlink(temp.c_str());
      return std::unexpected(os_error_text(err));
    };
    // The creation mask may only narrow the mode; a private file is made exact.
    if (mode == 0600 && ::fchmod(file.get(), mode) != 0) return fail(errno);
    if (int err = write_all(file.get(), data)) return fail(err);
    if (::fsync(file.get()) != 0) return fail(errno);
    if (int err = file.close_now()) return fail(err);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

    // The rename itself must reach the disk too; a folder that cannot be synced (some file
    // systems refuse) does not undo a save that already took place.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

  std::expected<void, std::string> append_file(const std::filesystem::path& path,
                                               std::string_view data) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(path_error("No se pudo abrir", path, errno));
    Descriptor file(fd);
    if (int err = write_all(file.get(), data)) {
      return std::unexpected(path_error("No se pudo escribir", path, err));
    }
    if (int err = file.close_now()) {
      return std::unexpected(path_error("No se pudo escribir", path, err));
    }
    return {};
  }

  std::expected<void, std::string> create_directories(const std::filesystem::path& path) override {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(path_error("No se pudo crear la carpeta", path, ec.value()));
    return {};
  }

  std::expected<std::vector<std::string>, std::string> list_directory(
      const std::filesystem::path& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
      return std::unexpected(path_error("No se pudo leer la carpeta", path, errno));
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return std::unexpected(path_error("No se pudo leer la carpeta", path, err));
    return names;
  }

  std::expected<void, std::string> remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0)
      return std::unexpected(path_error("No se pudo borrar", path, errno));
    return {};
  }
};

}  // namespace

FileSystem& system_files() {
  static SystemFiles files;
  return files;
}

}  // namespace mercavo::platform
