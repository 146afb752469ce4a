#pragma once
// The pieces of the setup diagnosis: reading-method probes, the Java Access Bridge check and the
// serial ports of the display probe.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mercavo {

// The outcome of one reading-method probe.
struct ProbeResult {
  bool available = false;
  std::string note;
  std::vector<std::string> sample;
};

// The Java Access Bridge check.
struct JavaCheck {
  std::uint32_t pid = 0;
  std::optional<std::string> exe;
  std::uint32_t bits = 0;
  std::optional<std::string> java_home;
  std::optional<std::string> version;
  std::optional<std::string> version_source;
  std::optional<std::string> jabswitch;
  std::vector<std::string> bridge_dlls;
  std::optional<std::string> accessibility_properties;
  bool enabled = false;
  std::string recommendation;
  std::vector<std::string> errors;
};

// One serial port of the display probe.
struct ComPortStatus {
  std::string port;
  std::string status;
  std::string detail;
};

}  // namespace mercavo
