#pragma once
// The window reader's services over a private X server, as the X tests and benchmarks use them:
// the real desktop, processes, clock and recogniser, a fake UI automation service, a frame cache
// of its own and a bridge worker whose `SystemRoot` names an empty folder, so every bridge read
// fails and the capture reads the window.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/pos_window_reader.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_ui_automation.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::test {

class XReaderRig {
 public:
  // Starts the X server and builds the services on it; an error text when the server does not
  // come up.
  static std::expected<std::unique_ptr<XReaderRig>, std::string> start(
      const std::string& screen = "1366x768x24");
  ~XReaderRig();
  XReaderRig(const XReaderRig&) = delete;
  XReaderRig& operator=(const XReaderRig&) = delete;

  // A fresh folder of the rig's own, removed with it.
  const std::filesystem::path& folder() const { return folder_.path(); }
  const Xvfb& server() const { return *server_; }
  // The environment the bridge worker reads; tests may set more variables in it.
  platform::FakeEnvironment& environment() { return environment_; }
  ReaderServices& services() { return *services_; }

 private:
  XReaderRig() = default;

  ::mercavo::testing::TempFolder folder_;
  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<platform::Desktop> desktop_;
  platform::FakeEnvironment environment_;
  platform::FakeUiAutomation automation_;
  FrameCache cache_;
  std::unique_ptr<JabWorker> worker_;
  std::unique_ptr<ReaderServices> services_;
};

// The rig with the simulated POS window on it showing a sale.
struct PosDesktop {
  std::unique_ptr<XReaderRig> rig;
  std::unique_ptr<FakePosWindow> pos;
};

// Starts the rig and the POS window showing `sale`; an error text when either does not come up.
std::expected<PosDesktop, std::string> start_pos_desktop(const FakeSale& sale);

}  // namespace mercavo::test
