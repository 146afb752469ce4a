#pragma once
// The operating system's own description of itself, read from its version record. The names
// are those of the Windows version record the program reports (ProductName, DisplayVersion,
// CurrentBuildNumber); each system maps them onto what it keeps.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mercavo::platform {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  // The named value of the version record as UTF-8 text, or "" when it cannot be read. Any
  // thread may call it; each call reads the record anew.
  virtual std::string version_value(std::string_view name) = 0;
};

// The running system. On Linux: ProductName is NAME and DisplayVersion is VERSION_ID of
// os-release(5) (/etc/os-release, else /usr/lib/os-release); there is no CurrentBuildNumber.
SystemInfo& system_info();

// The same reading from one given os-release file (tests).
std::unique_ptr<SystemInfo> make_os_release_info(std::filesystem::path path);

}  // namespace mercavo::platform
