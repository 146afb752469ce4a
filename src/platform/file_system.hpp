#pragma once
// Files and folders: whole-file reading, crash-safe whole-file replacing, appending, folder
// creation and listing, deletion. Paths are std::filesystem paths throughout. Calls may run on
// any thread at the same time.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo::platform {

// Who may change a file or folder, as far as a reader must trust it.
struct PathOwnership {
  enum class Kind { file, folder, other };  // other: a symbolic link, a device, a socket...
  Kind kind = Kind::other;
  bool owned_by_administrator = false;  // its owner is root
  bool writable_by_others = false;      // its group or every user may change it
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole file as bytes, or a Spanish error text naming the path. Never throws: a file
  // that is a folder, or that vanishes while it is read, is an error like any other.
  virtual std::expected<std::string, std::string> read_file(const std::filesystem::path& path) = 0;

  // The same for a file that may hold at most `max_bytes`: a longer one is an error, and reading
  // it costs no more memory than the limit.
  virtual std::expected<std::string, std::string> read_file_up_to(const std::filesystem::path& path,
                                                                  std::size_t max_bytes) {
    auto data = read_file(path);
    if (data && data->size() > max_bytes) {
      return std::unexpected("El archivo " + path.string() + " pasa de " +
                             std::to_string(max_bytes) + " bytes");
    }
    return data;
  }

  // Replaces the whole file with `data` so that a crash or a failure at any point leaves either
  // the previous file or the new one, never a partial file: the data goes to a temporary file in
  // the same folder that no concurrent call shares, is flushed to disk, is renamed over the
  // target, and the folder is flushed. The temporary file's name is short and of one form
  // whatever the target's name, so any name the folder accepts can be saved. An existing target
  // keeps its permissions (and its owner, where the system allows giving it back); a new one
  // gets the usual ones (0666 less the umask). On failure
  // returns the system's error text, "{message} (os error {errno})", removes the temporary file
  // and leaves the target as it was.
  virtual std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                        std::string_view data) = 0;

  // The same for a file that holds a secret: the file is readable and writable by its owner
  // only (0600), whatever it was before. (A file system without permissions, such as a test's
  // in-memory one, stores it like any other file.)
  virtual std::expected<void, std::string> replace_private_file(const std::filesystem::path& path,
                                                                std::string_view data) {
    return replace_file(path, data);
  }

  // The same for a file every user may read and only this process's user may change (0644),
  // whatever the old file's mode and owner were: the new file is this user's own.
  virtual std::expected<void, std::string> replace_public_file(const std::filesystem::path& path,
                                                               std::string_view data) {
    return replace_file(path, data);
  }

  // Who owns the path itself and who may change it; a symbolic link is reported as such, never
  // followed. A Spanish text naming the path when it cannot be looked at (missing included).
  virtual std::expected<PathOwnership, std::string> ownership(const std::filesystem::path& path) {
    return std::unexpected("No se pudo revisar " + path.string() + ": no disponible");
  }

  // Makes `path` a folder of this process's user that every user may read and only that user may
  // change (0755): creates it when missing (its parent must exist) and sets the mode of one that
  // user already owns. Fails with a Spanish text when the path is anything else (a file, a
  // symbolic link, a folder of another user), leaving it as it was.
  virtual std::expected<void, std::string> make_public_folder(const std::filesystem::path& path) {
    return create_directories(path);
  }

  // Removes the temporary files that saves into `folder` left behind when their process ended
  // before finishing (a crash, a power cut). Only this program's own temporaries are touched,
  // told by their name's form, and only those of processes that no longer run. Called when the
  // program starts; failures are ignored.
  virtual void remove_stale_temporaries(const std::filesystem::path& folder) { (void)folder; }

  // Appends the bytes to the file, creating it when missing (its folder must exist). The file is
  // opened and closed by this one call. On failure a Spanish text naming the path.
  virtual std::expected<void, std::string> append_file(const std::filesystem::path& path,
                                                       std::string_view data) = 0;

  // Creates the folder and any missing parents; an existing folder is success.
  virtual std::expected<void, std::string> create_directories(
      const std::filesystem::path& path) = 0;

  // The names (not paths) of the folder's entries, in no particular order, without "." and "..".
  virtual std::expected<std::vector<std::string>, std::string> list_directory(
      const std::filesystem::path& path) = 0;

  // Deletes one file (not a folder) and flushes its folder, so the removal outlasts a crash.
  // A folder that cannot be flushed (some file systems refuse) does not undo the removal.
  virtual std::expected<void, std::string> remove_file(const std::filesystem::path& path) = 0;
};

// The real file system.
FileSystem& system_files();

}  // namespace mercavo::platform
