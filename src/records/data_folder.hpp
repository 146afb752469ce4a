#pragma once
// Where the program keeps its files, and how a whole file is replaced safely.
//
// The data folder is "com.norvale.mercavo.connector" under the first of these that names an
// absolute folder: APPDATA (when set and not empty), XDG_CONFIG_HOME, HOME joined with
// ".config". The command-line modes and the desktop program use the same rule, so both find the
// same files. A relative base is never used: it would make the files depend on the folder the
// program happened to start in.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"

namespace mercavo {

inline constexpr std::string_view kAppIdentifier = "com.norvale.mercavo.connector";

// The data folder, or a Spanish text saying that no variable names an absolute folder.
std::expected<std::filesystem::path, std::string> get_app_data_dir(
    platform::Environment& env = platform::system_environment());

// The data folder joined with "captures" (not created here).
std::expected<std::filesystem::path, std::string> get_captures_dir(
    platform::Environment& env = platform::system_environment());

// The data folder joined with "config.json".
std::expected<std::filesystem::path, std::string> get_config_path(
    platform::Environment& env = platform::system_environment());

// Replaces the whole file: readers and a crash see the old or the new contents, never a part;
// concurrent saves of one target never share a temporary file (the last rename wins). Returns
// the system's error of the step that failed; nothing is logged or retried.
std::expected<void, std::string> save_file_atomic(
    const std::filesystem::path& target, std::string_view contents,
    platform::FileSystem& files = platform::system_files());

// The same for a file that holds a secret (link.json): it ends readable by its owner only.
std::expected<void, std::string> save_private_file_atomic(
    const std::filesystem::path& target, std::string_view contents,
    platform::FileSystem& files = platform::system_files());

}  // namespace mercavo
