/*
 * Answers two queries from os-release files: "ProductName" reads NAME, "DisplayVersion" reads
 * VERSION_ID, and any other name gives an empty string. The paths are tried in order, and only the
 * first file that opens is read; within it, the last matching line wins. system_info() tries
 * /etc/os-release, then /usr/lib/os-release, while make_os_release_info reads one given file.
 */
#include <fstream>
#include <optional>
#include <vector>

#include "platform/linux/process_lifetime.hpp"
#include "platform/system_info.hpp"

namespace mercavo::platform {
namespace {

// One assignment line of os-release: KEY=value, the value bare or in single or double quotes;
// inside double quotes a backslash keeps the next character ($, `, ", \).
std::optional<std::string> value_of_line(std::string_view line, std::string_view key) {
  // The key must be followed at once by '=', so NAME does not match "NAMEX=..." or a line that is
  // only "NAME"; the size check also keeps line[key.size()] in range.
  if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') {
    return std::nullopt;
  }
  std::string_view raw = line.substr(key.size() + 1);
  // Trailing blanks and a CR are cut first, so a quoted value in a CRLF file still loses its
  // quotes.
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) {
    raw.remove_suffix(1);
  }
  // Quotes are stripped only when both ends carry the same mark: "\"Debian\"" gives Debian, while
  // "'Debian\"" is kept as written.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    const char quote = raw.front();
    raw = raw.substr(1, raw.size() - 2);
    if (quote == '\'') return std::string(raw);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A backslash keeps whatever follows it, not only the four listed characters, so a\"b gives
      // a"b; a lone backslash at the end is kept.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      out.push_back(raw[i]);
    }
    return out;
  }
  return std::string(raw);
}

class OsReleaseInfo final : public SystemInfo {
 public:
  explicit OsReleaseInfo(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {}

  std::string version_value(std::string_view name) override {
    std::string_view key;
    if (name == "ProductName") {
      key = "NAME";
    } else if (name == "DisplayVersion") {
      key = "VERSION_ID";
    } else {
      return {};
    }
    for (const auto& path : paths_) {
      std::ifstream in(path);
      if (!in) continue;
      std::string line;
      std::optional<std::string> found;
      while (std::getline(in, line)) {
        if (auto v = value_of_line(line, key)) found = std::move(v);
      }
      // A readable file ends the search even when the key is absent, so later paths are not
      // consulted.
      return found.value_or("");
    }
    return {};
  }

 private:
  std::vector<std::filesystem::path> paths_;
};

}  // namespace

SystemInfo& system_info() {
  static ProcessLifetime<OsReleaseInfo> info(
      std::vector<std::filesystem::path>{"/etc/os-release", "/usr/lib/os-release"});
  return info.get();
}

std::unique_ptr<SystemInfo> make_os_release_info(std::filesystem::path path) {
  return std::make_unique<OsReleaseInfo>(std::vector<std::filesystem::path>{std::move(path)});
}

}  // namespace mercavo::platform
