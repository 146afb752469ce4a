/*
 * Builds the ordered list of Java Access Bridge library paths to try, and finds the bridge copy
 * beside a Java runtime executable. The Windows folder and file checks come through the loader,
 * and `SystemRoot` comes through the environment.
 */
#include "java/bridge_location.hpp"

#include "base/ascii.hpp"
#include "java/wide_text.hpp"

namespace mercavo {

std::vector<std::filesystem::path> bridge_library_candidates(
    const std::optional<std::filesystem::path>& requested, platform::Environment& environment,
    platform::JavaBridgeLoader& loader) {
  std::vector<std::filesystem::path> out;
  // An empty requested path is left out.
  if (requested && !requested->empty()) out.push_back(*requested);
  std::filesystem::path windows_folder = loader.default_windows_folder();
  // An empty value names no folder: it would make the system copy a path relative to the
  // working folder.
  if (auto root = environment.get("SystemRoot"); root && !root->empty() && is_valid_utf8(*root)) {
    windows_folder = *root;
  }
  out.push_back(windows_folder / "System32" / platform::kJavaBridgeFileName);
  // A bare file name leaves the search to the system's library search order.
  out.emplace_back(platform::kJavaBridgeFileName);
  return out;
}

bool is_java_runtime_executable(const std::filesystem::path& executable) {
  std::string name = executable.filename().string();
  // Only ASCII letters are lowered, so "JavaW.EXE" matches "javaw.exe".
  for (char& c : name) c = ascii_lower(c);
  return name == "java" || name == "javaw" || name == "java.exe" || name == "javaw.exe";
}

std::optional<std::filesystem::path> owner_bridge_library(
    const std::filesystem::path& owner_executable, platform::JavaBridgeLoader& loader) {
  // The name check comes first, so no file lookup is made for a non-Java owner.
  if (!is_java_runtime_executable(owner_executable) || !owner_executable.has_parent_path()) {
    return std::nullopt;
  }
  std::filesystem::path library = owner_executable.parent_path() / platform::kJavaBridgeFileName;
  if (!loader.file_exists(library)) return std::nullopt;
  return library;
}

}  // namespace mercavo
