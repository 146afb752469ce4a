/*
 * Sends the fixed test ticket bytes to the spooler as one raw job through a bounded call lane, and
 * turns each outcome into a Spanish text. The outcomes are a lane time-out, an open failure with
 * the spooler's message, a refused start, or a failed write. The two convenience overloads use the
 * system spooler and one static lane shared by every caller.
 */
#include "spool/test_ticket.hpp"

#include <fmt/format.h>

#include "base/bounded_call.hpp"
#include "base/uri_credentials.hpp"
#include "capture/window_capture.hpp"

namespace mercavo {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kBytes =
    "\x1B\x40"
    "\x1B\x61\x01"
    "Mercavo Connector\n"
    "Ticket de prueba\n\n"
    "\x1B\x61\x00"
    "Si lees esto, la impresora\nquedo conectada.\n\n\n\n"
    "\x1D\x56\x42\x00"sv;

// The system error a printer name the spooler does not know stands for.
constexpr std::int32_t kInvalidPrinterName = 1801;

using Outcome = std::expected<std::uint32_t, platform::RawPrintError>;

}  // namespace

const std::string_view kTestTicketBytes = kBytes;

std::expected<std::uint32_t, std::string> print_test_ticket(platform::PrintSpooler& spooler,
                                                            platform::Clock& clock, CallLane& lane,
                                                            const std::string& printer,
                                                            std::chrono::milliseconds limit) {
  using Step = platform::RawPrintError::Step;
  // The lane gives an empty outcome when `limit` passes before the spooler answers; otherwise it
  // holds the spooler's own result. The printer name is captured by value, the spooler by
  // reference.
  const auto outcome = lane.call<Outcome>(clock, limit, [&spooler, printer] {
    return spooler.print_raw(printer, kTestTicketDocument, kBytes);
  });
  if (!outcome) {
    // Whole seconds by integer division: 30000 ms shows as 30, 1500 ms as 1.
    return std::unexpected(fmt::format(
        "La impresora no respondió en {} segundos; revisa que el servicio de impresión esté "
        "funcionando.",
        limit.count() / 1000));
  }
  if (*outcome) return **outcome;
  switch (outcome->error().step) {
    case Step::open:
      // Credentials are stripped from the spooler's message before it is formatted, and the
      // HRESULT built from kInvalidPrinterName is passed along with it.
      return std::unexpected("OpenPrinter: " +
                             describe_winrt_error(strip_uri_credentials(outcome->error().message),
                                                  hresult_from_win32(kInvalidPrinterName)));
    case Step::start:
      return std::unexpected("La impresora no aceptó el trabajo.");
    // A write failure leaves the switch and gets the generic text below.
    case Step::write:
      break;
  }
  return std::unexpected("No se pudo mandar el ticket a la impresora.");
}

std::expected<std::uint32_t, std::string> print_test_ticket(const std::string& printer,
                                                            platform::Clock& clock) {
  // Function-local static: one lane for the whole process, created on first use.
  static CallLane lane;  // the system spooler's test tickets
  return print_test_ticket(platform::system_print_spooler(), clock, lane, printer);
}

std::expected<std::uint32_t, std::string> print_test_body(const std::string& printer,
                                                          platform::Clock& clock) {
  return print_test_ticket(printer, clock);
}

}  // namespace mercavo
