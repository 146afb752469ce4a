#pragma once
// Who the program runs as, and a private place for files handed to a privileged helper.

#include <expected>
#include <filesystem>
#include <string>

namespace mercavo::platform {

// True when the process already has administrator rights (effective user root on Linux), so
// system changes need no elevation prompt.
bool process_is_privileged();

// Creates a new folder under the system's temporary folder that only this user can enter
// (mode 0700), or returns the system's error text.
std::expected<std::filesystem::path, std::string> make_private_temp_folder();

// Removes the folder and everything in it; errors are ignored.
void remove_private_temp_folder(const std::filesystem::path& folder);

}  // namespace mercavo::platform
