#pragma once
// A private D-Bus session bus for tests: a dbus-daemon of the test's own, listening on a socket
// in a temporary folder, that starts no services on demand (nothing of the machine's desktop
// comes up on it). Ends with the fixture.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "support_files/xvfb.hpp"

namespace mercavo::test {

class SessionBus {
 public:
  // Writes the bus's settings into `folder` and starts the daemon there.
  static std::expected<std::unique_ptr<SessionBus>, std::string> start(
      const std::filesystem::path& folder);

  // The address to put in DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  SessionBus() = default;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace mercavo::test
