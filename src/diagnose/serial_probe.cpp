/*
 * Builds the serial-port part of the setup diagnosis. Each listed port becomes a display entry,
 * its name is read back from that entry, and the port is tried with an exclusive open on its own
 * lane under a time limit. The per-port outcomes form the summary in the customer-display note.
 */
#include "diagnose/serial_probe.hpp"

#include <fmt/format.h>

#include "base/bounded_call.hpp"
#include "capture/window_capture.hpp"

namespace mercavo {
namespace {

// The first white-space-separated word of an entry, or the whole entry without one.
std::string first_word(const std::string& entry) {
  // Example: "COM3 (USB)" gives "COM3"; an entry of only white space is returned unchanged.
  const std::size_t start = entry.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return entry;
  const std::size_t end = entry.find_first_of(" \t\r\n", start);
  return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

ComPortStatus open_status(platform::SerialPorts& ports, platform::Clock& clock, CallLane& lane,
                          std::chrono::milliseconds limit, const std::string& port) {
  using Status = platform::SerialOpenResult::Status;
  // The lambda copies `port`, so an open still hanging on its thread after the limit keeps its own
  // name; an empty outcome means the limit passed.
  const auto outcome = lane.call<platform::SerialOpenResult>(
      clock, limit, [&ports, port] { return ports.try_open_exclusive(port); });
  if (!outcome) {
    return {port, "error",
            fmt::format("El puerto no respondió en {} ms; quizá el adaptador se quedó trabado.",
                        limit.count())};
  }
  switch (outcome->status) {
    case Status::free:
      return {port, "libre", "Nadie lo está usando ahora."};
    case Status::busy:
      return {port, "ocupado",
              "Otro programa lo tiene abierto (quizá el punto de venta manda al visor por aquí)."};
    // A failed open is reported with the platform's message and code, turned into text by
    // describe_winrt_error.
    case Status::failed:
      break;
  }
  return {port, "error",
          describe_winrt_error(outcome->message, hresult_from_win32(outcome->error_code))};
}

}  // namespace

SerialProbe probe_serial_ports(platform::SerialPorts& ports, platform::Clock& clock,
                               CallLanes& lanes, std::chrono::milliseconds open_limit) {
  SerialProbe probe;
  for (const auto& entry : ports.list_ports()) {
    probe.com_ports.push_back(fmt::format("{} ({})", entry.port, entry.announced_by));
  }
  std::vector<std::string> summary;
  for (const auto& entry : probe.com_ports) {
    const std::string port = first_word(entry);
    probe.com_status.push_back(open_status(ports, clock, lanes.lane(port), open_limit, port));
    // Each summary item is the port and its status word, such as "COM3 libre"; the note joins them
    // with commas.
    summary.push_back(probe.com_status.back().port + " " + probe.com_status.back().status);
  }
  probe.display.note =
      summary.empty()
          ? "No hay puertos COM: no parece haber un visor de cliente conectado."
          : fmt::format("Hay puertos COM ({}). Falta confirmar si el programa manda al visor.",
                        fmt::join(summary, ", "));
  return probe;
}

}  // namespace mercavo
