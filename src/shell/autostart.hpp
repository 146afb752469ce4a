#pragma once
// Start at login: an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/<identifier>.desktop"
// ($HOME/.config when XDG_CONFIG_HOME names no absolute folder), that starts the program with
// --hidden. Desktops read it at the next login.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"

namespace mercavo {

// One argument of an Exec line as the Desktop Entry rules want it before the file's own string
// escapes: inside double quotes (with \ before ", `, $ and \) when it holds a character the
// rules reserve or is empty, as it is otherwise; every % doubled.
std::string quote_exec_argument(std::string_view argument);

// A value of the file: backslash, line feed, tab and carriage return as \\, \n, \t and \r.
std::string escape_desktop_value(std::string_view value);

// The whole entry for the program at `program`.
std::string autostart_entry_text(std::string_view program);

// The entry's place, or a Spanish text when neither variable names an absolute folder.
std::expected<std::filesystem::path, std::string> autostart_entry_path(platform::Environment& env);

// Writes the entry (the folder made first) for the running program's own executable, replacing
// any earlier one. The failing step's error text otherwise.
std::expected<void, std::string> enable_autostart(
    platform::Environment& env = platform::system_environment(),
    platform::FileSystem& files = platform::system_files(),
    platform::Processes& processes = platform::system_processes());

}  // namespace mercavo
