#pragma once
// The serial-port probe of the setup diagnosis: which serial ports the computer has and whether
// another program holds each one, as a hint that the POS program drives a customer display.

#include <chrono>
#include <string>
#include <vector>

#include "base/bounded_call.hpp"
#include "platform/clock.hpp"
#include "platform/serial_ports.hpp"
#include "records/diagnosis.hpp"

namespace mercavo {

struct SerialProbe {
  std::vector<std::string> com_ports;     // "{port} ({announced by})"
  std::vector<ComPortStatus> com_status;  // one per port, same order
  ProbeResult display;                    // never available, no sample; the note tells
};

// How long one port may take to open before it is given up as "error".
inline constexpr std::chrono::milliseconds kSerialOpenLimit{2000};

// Lists the ports and opens each one exclusively for an instant. Never fails and never waits
// longer than `open_limit` for a port: a port whose open does not return in time is left to its
// own thread and reported as "error". Each port is opened on its own lane of `lanes`: while an
// earlier open of a port still hangs, the port is not opened again (it waits, then "error").
SerialProbe probe_serial_ports(platform::SerialPorts& ports, platform::Clock& clock,
                               CallLanes& lanes,
                               std::chrono::milliseconds open_limit = kSerialOpenLimit);

}  // namespace mercavo
