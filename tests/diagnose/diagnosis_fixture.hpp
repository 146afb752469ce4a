/*
 * Gathers one scripted fake for each platform service a diagnosis uses, plus a single virtual
 * clock that the desktop and the Java bridge loader are built on. services() packs these members
 * into a DiagnosisServices, so every diagnosis a test runs talks to the same fakes and the same
 * clock. Advancing that clock therefore moves the waits of every part at once.
 */
#pragma once
// Every service of the diagnosis as a scripted fake.

#include "diagnose/diagnosis_services.hpp"
#include "platform/fake/fake_child_processes.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_files.hpp"
#include "platform/fake/fake_java_bridge.hpp"
#include "platform/fake/fake_processes.hpp"
#include "platform/fake/fake_serial_ports.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/fake_ui_automation.hpp"
#include "platform/fake/virtual_clock.hpp"

namespace mercavo::testing {

struct DiagnosisFakes {
  // Declared first on purpose: members are built in declaration order, and desktop and loader are
  // built from the clock, so moving it lower would hand them an unbuilt clock.
  platform::VirtualClock clock;
  platform::FakeDesktop desktop{&clock};
  platform::FakeProcesses processes;
  platform::FakeUiAutomation automation;
  platform::FakeTextRecognizer recognizer;
  platform::FakeSerialPorts serial;
  platform::FakeFiles files;
  platform::FakeEnvironment environment;
  platform::FakeJavaBridgeLoader loader{clock};
  platform::FakeChildProcesses children;

  // Gives the bridge loader a Windows folder from the start, so a test that never sets one still
  // has a value to work with.
  DiagnosisFakes() { loader.set_default_windows_folder("C:\\Windows"); }

  DiagnosisServices services() {
    return DiagnosisServices{.desktop = desktop,
                             .processes = processes,
                             .ui_automation = automation,
                             .clock = clock,
                             .recognizer = recognizer,
                             .serial_ports = serial,
                             .files = files,
                             .environment = environment,
                             .bridge_loader = loader,
                             .children = children};
  }
};

}  // namespace mercavo::testing
