/*
 * Starts a private dbus-daemon for one test. It writes a session-bus config into the given folder
 * that listens on a Unix socket there and lets any connection own any name, then launches the
 * daemon and reads the bus address from the first line it prints. The returned object owns the
 * daemon process.
 */
#include "support_files/session_bus.hpp"

#include <fstream>

namespace mercavo::test {

std::expected<std::unique_ptr<SessionBus>, std::string> SessionBus::start(
    const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto config = folder / "session.conf";
  // The temporary ofstream flushes and closes at the end of this statement, so the config is
  // complete on disk before the daemon reads it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir="
                        << folder.string()
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  // --nofork keeps the daemon as this child itself, so the ChildProcess handle owns it;
  // --print-address=1 sends the address to its standard output.
  auto daemon = ChildProcess::start({"/usr/bin/dbus-daemon", "--config-file=" + config.string(),
                                     "--nofork", "--nosyslog", "--print-address=1"},
                                    std::nullopt);
  if (!daemon) return std::unexpected("dbus-daemon: " + daemon.error());
  // A missing or empty line within ten seconds means the daemon never got ready; the daemon handle
  // is then dropped along with the error.
  auto address = (*daemon)->read_line(std::chrono::seconds(10));
  if (!address || address->empty()) return std::unexpected("dbus-daemon gave no address");
  // make_unique cannot reach the private constructor, hence the plain new.
  std::unique_ptr<SessionBus> bus(new SessionBus());
  bus->daemon_ = std::move(*daemon);
  bus->address_ = *address;
  return bus;
}

}  // namespace mercavo::test
