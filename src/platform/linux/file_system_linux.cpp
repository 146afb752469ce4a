#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "platform/file_system.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/process_lifetime.hpp"
#include "platform/linux/whole_file.hpp"

namespace mercavo::platform {
namespace {

std::string path_error(std::string_view what, const std::filesystem::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), os_error_text(err));
}

// Temporaries of a save are named ".mercavo-{pid}-{n}.tmp": short whatever the target's name,
// and recognisable as the program's own when it starts again after a crash.
constexpr std::string_view kTempPrefix = ".mercavo-";
constexpr std::string_view kTempSuffix = ".tmp";

std::string temporary_name(unsigned sequence) {
  return fmt::format("{}{}-{}{}", kTempPrefix, ::getpid(), sequence, kTempSuffix);
}

// The process that made a temporary of that form, or none for any other name.
std::optional<pid_t> temporary_owner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = name.substr(0, dash);
  const std::string_view sequence = name.substr(dash + 1);
  const auto all_digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 10 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(pid_text) || !all_digits(sequence)) return std::nullopt;
  long long pid = 0;
  for (char c : pid_text) pid = pid * 10 + (c - '0');
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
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
    auto data = linux_detail::read_whole_file(path.c_str());
    if (!data) return std::unexpected(path_error("No se pudo leer", path, data.error()));
    return std::move(*data);
  }

  std::expected<std::string, std::string> read_file_up_to(const std::filesystem::path& path,
                                                          std::size_t max_bytes) override {
    auto data = linux_detail::read_whole_file(path.c_str(), max_bytes);
    if (!data) return std::unexpected(path_error("No se pudo leer", path, data.error()));
    return std::move(*data);
  }

  std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                std::string_view data) override {
    return replace(path, data, SavedMode::kept);
  }

  std::expected<void, std::string> replace_private_file(const std::filesystem::path& path,
                                                        std::string_view data) override {
    return replace(path, data, SavedMode::owner_only);
  }

  std::expected<void, std::string> replace_public_file(const std::filesystem::path& path,
                                                       std::string_view data) override {
    return replace(path, data, SavedMode::public_read);
  }

  std::expected<PathOwnership, std::string> ownership(const std::filesystem::path& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      return std::unexpected(path_error("No se pudo revisar", path, errno));
    }
    return ownership_of(st);
  }

  std::expected<void, std::string> make_public_folder(const std::filesystem::path& path) override {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(path_error("No se pudo crear la carpeta", path, errno));
    }
    // Opened without following a link, so the mode set is the one of the folder looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(path_error("No es una carpeta", path, errno));
    Descriptor folder(fd);
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) {
      return std::unexpected(path_error("No se pudo revisar", path, errno));
    }
    if (st.st_uid != ::geteuid()) {
      return std::unexpected(fmt::format("La carpeta {} es de otro usuario", path.string()));
    }
    if ((st.st_mode & 07777) != 0755 && ::fchmod(folder.get(), 0755) != 0) {
      return std::unexpected(path_error("No se pudo cambiar", path, errno));
    }
    return {};
  }

  void remove_stale_temporaries(const std::filesystem::path& folder) override {
    auto names = list_directory(folder);
    if (!names) return;
    for (const std::string& name : *names) {
      const auto pid = temporary_owner(name);
      if (!pid || *pid == ::getpid()) continue;
      // A save of another instance that still runs is left alone.
      if (::kill(*pid, 0) == 0 || errno == EPERM) continue;
      ::unlink((folder / name).c_str());
    }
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
    sync_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    return {};
  }

 private:
  // The mode a saved file ends with.
  enum class SavedMode {
    kept,         // an existing file's own (a user's chmod stays), and its owner where possible
    owner_only,   // 0600: a secret
    public_read,  // 0644, this process's user's own
  };

  static PathOwnership ownership_of(const struct stat& st) {
    PathOwnership o;
    if (S_ISREG(st.st_mode)) {
      o.kind = PathOwnership::Kind::file;
    } else if (S_ISDIR(st.st_mode)) {
      o.kind = PathOwnership::Kind::folder;
    }
    o.owned_by_administrator = st.st_uid == 0;
    o.writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return o;
  }

  static std::expected<void, std::string> replace(const std::filesystem::path& path,
                                                  std::string_view data, SavedMode saved) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    // The mode the file ends with: a secret's is the owner's alone, a public file's readable by
    // all; otherwise an existing file keeps its own (a user's chmod stays), and a new one gets
    // the usual ones.
    // An existing file also keeps its owner where the system lets the save give it back (a
    // save made as root does not take a user's file away from the user).
    std::optional<mode_t> mode;
    std::optional<struct stat> existing;
    if (struct stat st{};
        saved != SavedMode::public_read && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      existing = st;
    }
    if (saved == SavedMode::owner_only) {
      mode = S_IRUSR | S_IWUSR;
    } else if (saved == SavedMode::public_read) {
      mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    } else if (existing) {
      mode = existing->st_mode & 07777;
    }

    // A name no other save shares: this process, a per-process counter, O_EXCL as the referee.
    // A file whose mode is set here starts as the owner's alone, so nobody else can open it
    // for writing before the data is in.
    std::filesystem::path temp;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
      temp = folder / temporary_name(counter.fetch_add(1));
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  saved == SavedMode::kept ? 0666 : S_IRUSR | S_IWUSR);
      if (fd < 0 && (errno != EEXIST || tries > 100)) return std::unexpected(os_error_text(errno));
    }
    Descriptor file(fd);
    auto fail = [&](int err) -> std::expected<void, std::string> {
      ::unlink(temp.c_str());
      return std::unexpected(os_error_text(err));
    };
    if (existing && (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())) {
      (void)::fchown(file.get(), existing->st_uid, existing->st_gid);
    }
    if (mode && ::fchmod(file.get(), *mode) != 0) return fail(errno);
    if (int err = write_all(file.get(), data)) return fail(err);
    if (::fsync(file.get()) != 0) return fail(errno);
    if (int err = file.close_now()) return fail(err);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

    // The rename itself must reach the disk too; a folder that cannot be synced (some file
    // systems refuse) does not undo a save that already took place.
    sync_folder(folder);
    return {};
  }

  static void sync_folder(const std::filesystem::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
};

}  // namespace

FileSystem& system_files() {
  static ProcessLifetime<SystemFiles> files;
  return files.get();
}

}  // namespace mercavo::platform
