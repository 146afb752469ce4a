/*
 * Inspects the Java runtime behind a window for the Access Bridge diagnosis, reading only files,
 * environment variables and one version query. The check goes from the window's process to its
 * executable and takes the runtime folder from that path. It then fills in the version, word size,
 * jabswitch path, bridge libraries and properties in turn, and a step that cannot be done leaves
 * its field empty. The byte and text helpers are pure and feed check_java_access_bridge, whose
 * final recommendation depends on the fields gathered before it.
 */
#include "diagnose/java_check.hpp"

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "base/text.hpp"
#include "java/processes.hpp"
#include "java/wide_text.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;

// Searched in this order in each folder; every library found is reported, not just the first.
constexpr std::array<std::string_view, 6> kBridgeLibraries{
    "WindowsAccessBridge-64.dll", "WindowsAccessBridge-32.dll", "WindowsAccessBridge.dll",
    "JavaAccessBridge-64.dll",    "JavaAccessBridge-32.dll",    "JavaAccessBridge.dll"};

// Little-endian read of four bytes at `at`; the caller must ensure at + 4 fits. Example: bytes 80
// 00 00 00 give 0x80.
std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// Little-endian read of two bytes at `at`, low byte first.
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

// Lines ended by LF or CR LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // An empty text yields no lines, and a trailing LF yields no empty last line. Example:
  // "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The first of the names that exists in `folder`, Windows name first.
std::optional<fs::path> first_existing(platform::JavaBridgeLoader& loader, const fs::path& folder,
                                       std::initializer_list<std::string_view> names) {
  // Returns on the first hit, so the order of `names` decides which file is reported.
  for (const auto name : names) {
    const fs::path path = folder / name;
    if (loader.file_exists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t executable_bits(std::string_view bytes) {
  // ELF header: the fifth byte is the class, where 1 gives 32 and 2 gives 64; any other class
  // gives 0.
  if (bytes.size() >= 5 && bytes.starts_with("\x7F"
                                             "ELF")) {
    return bytes[4] == 1 ? 32 : bytes[4] == 2 ? 64 : 0;
  }
  // A PE file starts with the MZ stub of at least 64 bytes, and the 32-bit value at 0x3C is the
  // offset of the PE signature.
  if (bytes.size() < 64 || !bytes.starts_with("MZ")) return 0;
  // Widened to 64 bits so e + 6 cannot wrap; e + 6 covers the 4-byte signature and the 2-byte
  // machine field read after it.
  const std::uint64_t e = le32(bytes, 0x3C);
  if (e + 6 > bytes.size()) return 0;
  if (bytes.substr(static_cast<std::size_t>(e), 4) != std::string_view("PE\0\0", 4)) return 0;
  // Only the machine values listed map to a word size; any other value gives 0.
  switch (le16(bytes, static_cast<std::size_t>(e) + 4)) {
    case 0x014C:
      return 32;
    case 0x8664:
    case 0xAA64:
      return 64;
    default:
      return 0;
  }
}

std::optional<std::string> release_file_version(std::string_view text) {
  for (std::string_view line : lines_of(text)) {
    // The first JAVA_VERSION= line wins, even with an empty value. Example:
    // JAVA_VERSION="1.8.0_202" gives 1.8.0_202.
    if (line.size() < 13 || !line.starts_with("JAVA_VERSION=")) continue;
    line.remove_prefix(13);
    while (line.starts_with('"')) line.remove_prefix(1);
    while (line.ends_with('"')) line.remove_suffix(1);
    return std::string(line);
  }
  return std::nullopt;
}

bool properties_enable_bridge(std::string_view text) {
  for (std::string_view line : lines_of(text)) {
    line = trim_white_space(line);
    // Blank lines and # comments are skipped, and so is any line shorter than 22 characters, which
    // cannot hold the assistive_technologies key.
    if (line.empty() || line.starts_with('#') || line.size() < 22) continue;
    // Any line starting with assistive_technologies that mentions AccessBridge anywhere counts,
    // whatever lies between them.
    if (line.starts_with("assistive_technologies") &&
        line.find("AccessBridge") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

JavaCheck check_java_access_bridge(DiagnosisServices& services, platform::WindowHandle window) {
  JavaCheck check;
  check.pid = services.desktop.window_pid(window);
  const auto exe = get_process_image_path(services.processes, check.pid);
  // An image path that cannot be had ends the check at once, with only the pid, the error and the
  // recommendation set.
  if (!exe) {
    check.errors.push_back(exe.error());
    check.recommendation = "No se pudo ubicar el Java del programa. Manda este informe a Norvale.";
    return check;
  }
  check.exe = *exe;
  const fs::path exe_path(*exe);
  // A file that cannot be read leaves bits at its default, and an unknown header gives 0.
  if (auto bytes = services.files.read_file(exe_path)) check.bits = executable_bits(*bytes);

  // The runtime folder is two levels above the executable. Example: for C:\jre\bin\javaw.exe, bin
  // is C:\jre\bin and home is C:\jre.
  const fs::path bin = exe_path.parent_path();
  const fs::path home = bin.parent_path();
  check.java_home = home.string();

  // A release file that is not valid UTF-8 is ignored as if absent, so the launcher fallback runs.
  if (auto release = services.files.read_file(home / "release");
      release && is_valid_utf8(*release)) {
    if (auto version = release_file_version(*release)) {
      check.version = std::move(version);
      check.version_source = "archivo release";
    }
  }
  if (!check.version) {
    if (auto launcher = first_existing(services.bridge_loader, bin, {"java.exe", "java"})) {
      platform::ChildRequest request;
      request.program = launcher->string();
      request.args = {"-version"};
      request.time_limit = services.java_version_limit;
      request.output_limit = 64 * 1024;
      // A runtime that does not answer in time, or cannot start, leaves the version unknown.
      if (auto ran = services.children.run(request)) {
        // Standard error is placed before standard output, and only the first line of the joined
        // text, trimmed, becomes the version.
        const std::string text = to_valid_utf8(ran->err + ran->out);
        // An empty reply leaves the version unknown.
        if (!text.empty()) {
          check.version = std::string(trim_white_space(text.substr(0, text.find('\n'))));
          check.version_source = "java -version";
        }
      }
    }
  }

  if (auto tool = first_existing(services.bridge_loader, bin, {"jabswitch.exe", "jabswitch"})) {
    check.jabswitch = tool->string();
  }

  // SystemRoot, when it is set and not empty, overrides the loader's default Windows folder.
  fs::path windows_folder = services.bridge_loader.default_windows_folder();
  if (auto root = services.environment.get("SystemRoot"); root && !root->empty()) {
    windows_folder = *root;
  }
  // The runtime's bin folder is searched first. System32 and SysWOW64 are both checked whatever
  // the runtime's word size.
  for (const fs::path& folder : {bin, windows_folder / "System32", windows_folder / "SysWOW64"}) {
    for (const auto name : kBridgeLibraries) {
      const fs::path path = folder / name;
      if (services.bridge_loader.file_exists(path)) check.bridge_dlls.push_back(path.string());
    }
  }

  // The user's own settings first (USERPROFILE, else the home folder), then the runtime's.
  fs::path user_file = ".accessibility.properties";
  // Without USERPROFILE or HOME, the user file stays a relative name.
  auto profile = services.environment.get("USERPROFILE");
  if (!profile) profile = services.environment.get("HOME");
  if (profile) user_file = fs::path(*profile) / ".accessibility.properties";
  // Both files are read. enabled stays true once either file enables the bridge, while
  // accessibility_properties ends as the last readable file, which is the runtime's when both can
  // be read.
  for (const fs::path& file : {user_file, home / "lib" / "accessibility.properties"}) {
    const auto text = services.files.read_file(file);
    if (!text || !is_valid_utf8(*text)) continue;
    check.accessibility_properties = file.string();
    if (properties_enable_bridge(*text)) check.enabled = true;
  }

  // Recommendation priority: bridge already enabled, then the jabswitch command with its full
  // path, then the manual install note.
  if (check.enabled) {
    check.recommendation =
        "Java Access Bridge ya está activado. Si el sistema sigue sin ver el texto, cierra y "
        "vuelve "
        "a abrir el programa.";
  } else if (check.jabswitch) {
    check.recommendation = fmt::format(
        "Para que el sistema lea el texto del programa: en una terminal ejecuta \"{}\" -enable y "
        "luego cierra y vuelve a abrir el programa. Hazlo solo si Norvale te lo indica.",
        *check.jabswitch);
  } else {
    check.recommendation =
        "Este Java no trae jabswitch.exe (Java 7u6 o anterior, o un Java recortado). Se "
        "necesitaría instalar Java Access Bridge; consúltalo con Norvale. Mientras tanto se usa "
        "la lectura de la pantalla.";
  }
  // The 32-bit note is appended to whichever recommendation was chosen.
  if (check.bits == 32) check.recommendation += " Nota: es un Java de 32 bits.";
  return check;
}

}  // namespace mercavo
