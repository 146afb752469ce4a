/*
 * Builds an XReaderRig in the order its parts depend on each other: the X server, a desktop on its
 * display, the bridge worker's environment and worker, then ReaderServices holding references to
 * the rig's members. start_pos_desktop pairs a started rig with the simulated POS window showing a
 * sale, passing on the first error text either step gives.
 */
#include "support_files/x_reader_rig.hpp"

#include "capture/screen_recognizer.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/java_bridge.hpp"
#include "platform/ocr.hpp"
#include "platform/processes.hpp"

namespace mercavo::test {

std::expected<std::unique_ptr<XReaderRig>, std::string> XReaderRig::start(
    const std::string& screen) {
  // The constructor is private, hence new; the rig stays on the heap, so the references
  // ReaderServices keeps to its members stay valid when the pointer is moved out.
  std::unique_ptr<XReaderRig> rig(new XReaderRig());
  auto server = Xvfb::start(true, screen);
  if (!server) return std::unexpected(server.error());
  rig->server_ = std::move(*server);
  rig->desktop_ = platform::open_x11_desktop(rig->server_->display());
  // No folder holds a bridge library: every bridge read fails.
  rig->environment_.set("SystemRoot", (rig->folder() / "windows").string());
  rig->worker_ = std::make_unique<JabWorker>(platform::system_java_bridge_loader(),
                                             rig->environment_, platform::system_clock());
  // The worker getter captures the raw rig pointer rather than the unique_ptr, which is moved out
  // on return; the pointer stays valid while the rig lives.
  XReaderRig* self = rig.get();
  rig->services_ = std::make_unique<ReaderServices>(ReaderServices{
      *rig->desktop_, platform::system_processes(), rig->automation_, platform::system_clock(),
      screen_text_recognizer(), rig->cache_, platform::system_java_bridge_loader(),
      [self]() -> JabWorker& { return *self->worker_; }});
  return rig;
}

XReaderRig::~XReaderRig() = default;

std::expected<PosDesktop, std::string> start_pos_desktop(const FakeSale& sale) {
  auto rig = XReaderRig::start();
  if (!rig) return std::unexpected(rig.error());
  auto pos = FakePosWindow::start((*rig)->server(), (*rig)->folder() / "venta.json", sale);
  if (!pos) return std::unexpected(pos.error());
  return PosDesktop{std::move(*rig), std::move(*pos)};
}

}  // namespace mercavo::test
