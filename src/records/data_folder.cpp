/*
 * Finds the program's data folder from environment variables and wraps the file-system calls that
 * replace a whole file. get_app_data_dir tries each candidate base in turn through absolute_base.
 * get_captures_dir and get_config_path add to its result and pass its error through unchanged.
 */
#include "records/data_folder.hpp"

#include <optional>

#include "base/text.hpp"

namespace mercavo {
namespace {

// The variable's value as an absolute folder, or none when it is unset, empty, not valid UTF-8
// or relative.
std::optional<std::filesystem::path> absolute_base(platform::Environment& env,
                                                   std::string_view name) {
  std::optional<std::string> value = env.get(name);
  // A value that to_valid_utf8 would change is rejected rather than repaired.
  if (!value || value->empty() || to_valid_utf8(*value) != *value) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::expected<std::filesystem::path, std::string> get_app_data_dir(platform::Environment& env) {
  std::optional<std::filesystem::path> base = absolute_base(env, "APPDATA");
  // Example: with APPDATA unset, XDG_CONFIG_HOME set to "cfg" (relative, so skipped) and HOME set
  // to "/home/u", the result is /home/u/.config joined with kAppIdentifier.
  if (!base) base = absolute_base(env, "XDG_CONFIG_HOME");
  if (!base) {
    if (auto home = absolute_base(env, "HOME")) base = *home / ".config";
  }
  if (!base) {
    return std::unexpected(std::string(
        "No se encontró la carpeta de datos: ni APPDATA, ni XDG_CONFIG_HOME, ni HOME indican una "
        "carpeta absoluta."));
  }
  return *base / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> get_captures_dir(platform::Environment& env) {
  auto dir = get_app_data_dir(env);
  // The expected already holds the error, so returning it unchanged passes the message on.
  if (!dir) return dir;
  return *dir / "captures";
}

std::expected<std::filesystem::path, std::string> get_config_path(platform::Environment& env) {
  auto dir = get_app_data_dir(env);
  if (!dir) return dir;
  return *dir / "config.json";
}

std::expected<void, std::string> save_file_atomic(const std::filesystem::path& target,
                                                  std::string_view contents,
                                                  platform::FileSystem& files) {
  // The replace itself, temporary file and rename included, is done by files.replace_file.
  return files.replace_file(target, contents);
}

std::expected<void, std::string> save_private_file_atomic(const std::filesystem::path& target,
                                                          std::string_view contents,
                                                          platform::FileSystem& files) {
  return files.replace_private_file(target, contents);
}

}  // namespace mercavo
