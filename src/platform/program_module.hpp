#pragma once
// Parts of the program kept in a library of their own beside it, opened only by the modes that
// use them: the desktop window's libraries (GTK, WebKitGTK) take longer to load than a one-shot
// read takes to run.

#include <expected>
#include <filesystem>
#include <string>

namespace mercavo::platform {

// The running program's own file.
std::expected<std::filesystem::path, std::string> own_program_file();

// Opens the library `file` (never closed again) and gives the address of its function `name`,
// or the system's reason why not.
std::expected<void*, std::string> open_program_module(const std::filesystem::path& file,
                                                      const char* name);

}  // namespace mercavo::platform
