/*
 * Builds and writes the login autostart entry. The Exec argument is quoted first and then
 * string-escaped, and the entry's place comes from XDG_CONFIG_HOME or else HOME. enable_autostart
 * chains the path, the executable lookup, the folder creation and the file replacement, and stops
 * at the first error.
 */
#include "shell/autostart.hpp"

#include <fmt/format.h>

#include "records/data_folder.hpp"

namespace mercavo {
namespace {

// Characters that force the Exec argument into double quotes: whitespace, quotes, backslash and
// shell metacharacters.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::optional<std::filesystem::path> absolute_folder(platform::Environment& env,
                                                     std::string_view name) {
  auto value = env.get(name);
  // An unset or empty variable counts as absent, as does a relative path below, so the caller
  // falls back to the next variable.
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path folder(*value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  const bool quoted = argument.empty() || argument.find_first_of(kReserved) != argument.npos;
  std::string out;
  if (quoted) out += '"';
  for (char c : argument) {
    // % is doubled whether or not the argument is quoted, since the Exec field reads % as the
    // start of a field code; for example "a%b" becomes "a%%b".
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Example: /opt/my app/run is quoted to "/opt/my app/run"; a $ inside a quoted path becomes
    // \$, and escape_desktop_value later doubles that backslash.
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

std::string escape_desktop_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string autostart_entry_text(std::string_view program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Mercavo Connector\n"
      "Comment=Mercavo Connector: lee la venta de la caja y la muestra en la tablet de Opinara\n"
      "Exec={} --hidden\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_desktop_value(quote_exec_argument(program)));
}

std::expected<std::filesystem::path, std::string> autostart_entry_path(platform::Environment& env) {
  auto base = absolute_folder(env, "XDG_CONFIG_HOME");
  if (!base) {
    auto home = absolute_folder(env, "HOME");
    if (!home) {
      return std::unexpected(
          "No se encontró la carpeta de configuración del usuario (XDG_CONFIG_HOME o HOME).");
    }
    base = *home / ".config";
  }
  return *base / "autostart" / fmt::format("{}.desktop", kAppIdentifier);
}

std::expected<void, std::string> enable_autostart(platform::Environment& env,
                                                  platform::FileSystem& files,
                                                  platform::Processes& processes) {
  auto entry = autostart_entry_path(env);
  if (!entry) return std::unexpected(entry.error());
  auto program = processes.image_path(processes.own_pid());
  if (!program) return std::unexpected(program.error());
  if (auto made = files.create_directories(entry->parent_path()); !made) {
    return std::unexpected(made.error());
  }
  return files.replace_file(*entry, autostart_entry_text(*program));
}

}  // namespace mercavo
