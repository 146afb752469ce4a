/*
 * Builds the diagnosis services from the system's platform objects, with waits made on the given
 * clock.
 */
#include "diagnose/diagnosis_services.hpp"

namespace mercavo {

DiagnosisServices system_diagnosis_services(platform::Clock& clock) {
  // Created once and shared by every call, this replaces the struct's per-instance default, so
  // every system diagnosis serializes its opens on the same serial ports.
  static const auto serial_lanes = std::make_shared<CallLanes>();  // the system's ports
  return DiagnosisServices{
      .desktop = platform::system_desktop(),
      .processes = platform::system_processes(),
      .ui_automation = platform::system_ui_automation(),
      .clock = clock,
      .recognizer = platform::system_text_recognizer(),
      .serial_ports = platform::system_serial_ports(),
      .files = platform::system_files(),
      .environment = platform::system_environment(),
      .bridge_loader = platform::system_java_bridge_loader(),
      .children = platform::system_child_processes(),
      .serial_lanes = serial_lanes,
  };
}

}  // namespace mercavo
