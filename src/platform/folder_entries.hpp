#pragma once
// Counting a folder's entries, with the system's own error when the folder cannot be listed.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace mercavo::platform {

struct OsError {
  std::string message;  // the system's description
  int code = 0;         // the operating system's error code, 0 when there is none
};

// The number of entries the listing yields ("." and ".." not counted), entries that fail to
// read included; the system's error when the folder cannot be opened or listed (also when the
// user may not list it). Any thread.
std::expected<std::size_t, OsError> count_folder_entries(const std::filesystem::path& folder);

}  // namespace mercavo::platform
