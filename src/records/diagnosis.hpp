#pragma once
// The pieces of the setup diagnosis: reading-method probes, the Java Access Bridge check and the
// serial ports of the display probe.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/capture_report.hpp"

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

// The setup diagnosis of one POS program, fields in the order of its JSON object.
struct DiagnosisReport {
  std::string program;                 // the key asked for, unchanged
  bool found = false;                  // a window or, failing that, a process
  std::optional<std::string> process;  // executable name of the program found
  std::optional<std::string> window_title;
  bool is_java = false;
  std::vector<std::string> com_ports;
  std::vector<ComPortStatus> com_status;
  CaptureReport capture;  // empty when no window was found
  std::optional<JavaCheck> java;
  std::vector<std::string> advice;
  ProbeResult display;
  ProbeResult window_read;
  ProbeResult ocr;
  std::vector<std::string> windows;
};

}  // namespace mercavo
