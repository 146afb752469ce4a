#pragma once
// What the setup diagnosis reaches outside the program. All references must outlive the call.

#include <chrono>
#include <memory>

#include "base/bounded_call.hpp"
#include "diagnose/serial_probe.hpp"
#include "platform/child_process.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/java_bridge.hpp"
#include "platform/ocr.hpp"
#include "platform/processes.hpp"
#include "platform/serial_ports.hpp"
#include "platform/ui_automation.hpp"

namespace mercavo {

// How long the Java runtime may take to print its version.
inline constexpr std::chrono::milliseconds kJavaVersionLimit{10'000};

struct DiagnosisServices {
  platform::Desktop& desktop;
  platform::Processes& processes;
  platform::UiAutomation& ui_automation;
  platform::Clock& clock;
  platform::TextRecognizer& recognizer;
  platform::SerialPorts& serial_ports;
  platform::FileSystem& files;
  platform::Environment& environment;
  // Tells whether a file exists, and where the system's libraries live.
  platform::JavaBridgeLoader& bridge_loader;
  platform::ChildProcesses& children;
  // How long the Java runtime may take to print its version, and one serial port to open.
  std::chrono::milliseconds java_version_limit = kJavaVersionLimit;
  std::chrono::milliseconds serial_open_limit = kSerialOpenLimit;
  // One open outstanding per serial port: shared by every diagnosis of the same ports.
  std::shared_ptr<CallLanes> serial_lanes = std::make_shared<CallLanes>();
};

// The system's own, waiting on `clock`; the serial ports' lanes are the program's own, shared by
// every diagnosis.
DiagnosisServices system_diagnosis_services(platform::Clock& clock = platform::system_clock());

}  // namespace mercavo
