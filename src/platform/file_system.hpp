#pragma once
// Files and folders: whole-file reading, crash-safe whole-file replacing, appending, folder
// creation and listing, deletion. Paths are std::filesystem paths throughout. Calls may run on
// any thread at the same time.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole file as bytes, or a Spanish error text naming the path.
  virtual std::expected<std::string, std::string> read_file(const std::filesystem::path& path) = 0;

  // Replaces the whole file with `data` so that a crash or a failure at any point leaves either
  // the previous file or the new one, never a partial file: the data goes to a temporary file in
  // the same folder that no concurrent call shares, is flushed to disk, is renamed over the
  // target, and the folder is flushed. On failure returns the system's error text, "{message}
  // (os error {errno})", removes the temporary file and leaves the target as it was.
  virtual std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                        std::string_view data) = 0;

  // replace_file for a file that holds secrets: the new file can be read and written by its
  // owner only (mode 0600), whatever the process's file-creation mask.
  virtual std::expected<void, std::string> replace_private_file(const std::filesystem::path& path,
                                                                std::string_view data) = 0;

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

  // Deletes one file (not a folder).
  virtual std::expected<void, std::string> remove_file(const std::filesystem::path& path) = 0;
};

// The real file system.
FileSystem& system_files();

}  // namespace mercavo::platform
