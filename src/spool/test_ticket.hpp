#pragma once
// The test ticket: a short ESC/POS ticket sent as one raw job, so that the assistant sees
// whether the chosen receipt printer takes the POS program's tickets.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/bounded_call.hpp"
#include "platform/clock.hpp"
#include "platform/print_spooler.hpp"

namespace mercavo {

// The ticket's bytes: initialise, two centred lines, a left-aligned message, feed and a partial
// cut.
extern const std::string_view kTestTicketBytes;

// The job's document name.
inline constexpr std::string_view kTestTicketDocument = "Mercavo Connector - prueba";

// How long the spooler may take to take the job before the test counts as failed.
inline constexpr std::chrono::milliseconds kTestTicketLimit{30'000};

// Prints the test ticket on `printer` and returns the job's id once the spooler has taken the
// data (it does not wait for the printer), or the Spanish error text: "OpenPrinter: {} (HRESULT
// 0x{:08X})" for a printer that cannot be had, "La impresora no aceptó el trabajo." when the
// job is refused, "No se pudo mandar el ticket a la impresora." when the data cannot be handed
// over, and a time-out text when the spooler does not answer within `limit`. The job is handed
// over on `lane`: while an earlier one still hangs, no other starts.
std::expected<std::uint32_t, std::string> print_test_ticket(
    platform::PrintSpooler& spooler, platform::Clock& clock, CallLane& lane,
    const std::string& printer, std::chrono::milliseconds limit = kTestTicketLimit);
// On the system's spooler and the program's own lane for test tickets (shared by every caller).
std::expected<std::uint32_t, std::string> print_test_ticket(
    const std::string& printer, platform::Clock& clock = platform::system_clock());

// The body of the print_test command (run on a blocking worker): the test ticket on the system's
// spooler, its wait on `clock`, its outcome unchanged.
std::expected<std::uint32_t, std::string> print_test_body(
    const std::string& printer, platform::Clock& clock = platform::system_clock());

}  // namespace mercavo
