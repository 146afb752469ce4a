#pragma once
// Whole-file reading and crash-safe whole-file replacing; paths are std::filesystem paths
// throughout. Calls may run on any thread at the same time.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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
};

// The real file system.
FileSystem& system_files();

}  // namespace mercavo::platform
