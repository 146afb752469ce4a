#pragma once
// The command-line modes of the printers and diagnosis: --diagnose prints the setup diagnosis
// with the printer list, --print-test prints a test ticket and, when it fails, files the incident
// and waits for it to reach the backend.

#include <ostream>
#include <span>
#include <string>

#include "platform/clock.hpp"
#include "platform/print_spooler.hpp"
#include "records/diagnosis.hpp"
#include "records/printer_info.hpp"
#include "support/support_state.hpp"

namespace mercavo {

// The --diagnose output: {"printers": [...], "program": {...}} as pretty JSON, every object's
// members in ascending key order, without the final line feed.
std::string diagnose_mode_text(const DiagnosisReport& report,
                               std::span<const PrinterInfo> printers);

// Diagnoses `program` on the system's services and prints the output and a line feed.
void run_diagnose_mode(std::ostream& out, const std::string& program);

// How many times, one second apart, the test-ticket mode looks whether its incident was sent.
inline constexpr int kPrintTestSendChecks = 30;

// Prints the test ticket on `printer` through `spooler`, logging to and filing into `support`
// (whose thread sends the incident), sleeping on `clock` between checks. Prints "Ticket de
// prueba enviado a {}" on success; on failure "Falló: {}", the incident's folio and count, then
// whether it reached the backend within the checks.
void run_print_test_mode(std::ostream& out, SupportState& support, platform::PrintSpooler& spooler,
                         platform::Clock& clock, const std::string& printer);

// The mode as the program runs it: the support store of the data folder, the system's spooler
// and clock.
void run_print_test_mode(std::ostream& out, const std::string& printer);

}  // namespace mercavo
