#pragma once
// Whole-file reading. Saves that must survive a crash are built on top of this by the records
// module; paths are std::filesystem paths throughout.

#include <expected>
#include <filesystem>
#include <string>

namespace mercavo::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole file as bytes, or a Spanish error text naming the path.
  virtual std::expected<std::string, std::string> read_file(const std::filesystem::path& path) = 0;
};

// The real file system.
FileSystem& system_files();

}  // namespace mercavo::platform
