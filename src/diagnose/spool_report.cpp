/*
 * Reports whether one printer's spool jobs can be read. The spool folder's entries are counted
 * directly. The printer is then opened through the spooler on a lane with a time limit, and its
 * data type, driver and keep-printed-jobs setting fill the report. Each failure lands in a field
 * or in the note.
 */
#include "diagnose/spool_report.hpp"

#include <fmt/format.h>

#include "base/bounded_call.hpp"
#include "base/text.hpp"
#include "base/uri_credentials.hpp"
#include "platform/folder_entries.hpp"

namespace mercavo {
namespace {

using Destination = std::expected<platform::PrinterDestination, std::string>;

// Only ASCII letters are raised, so the "EMF" test ignores case and leaves other bytes as they
// are.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

SpoolReport spool_report_body(platform::PrintSpooler& spooler, platform::Clock& clock,
                              CallLane& lane, const std::string& printer,
                              std::chrono::milliseconds limit) {
  SpoolReport report;
  report.printer = printer;
  // The folder comes from the local configuration; only the spooler itself may not answer.
  const std::filesystem::path folder = spooler.spool_folder();
  report.spool_dir = to_valid_utf8(folder.string());
  if (auto count = platform::count_folder_entries(folder)) {
    report.spool_dir_readable = *count;
  } else {
    // An unreadable folder keeps the error's message and code in place of a count, as "{message}
    // (código {code})".
    report.spool_dir_readable =
        std::unexpected(fmt::format("{} (código {})", count.error().message, count.error().code));
  }

  const auto opened = lane.call<Destination>(
      clock, limit, [&spooler, printer] { return spooler.open_printer(printer); });
  // Two failures share the note: the spooler's own error, or no answer in time, given in whole
  // seconds (15000 ms gives "15 s"). Either text has URI credentials stripped.
  if (!opened || !*opened) {
    const std::string why =
        opened ? opened->error()
               : fmt::format("el servicio de impresión no respondió en {} s", limit.count() / 1000);
    report.note = fmt::format("No se pudo abrir la impresora: {}", strip_uri_credentials(why));
    return report;
  }
  const platform::PrinterDestination& d = **opened;
  report.datatype = to_valid_utf8(d.datatype);
  report.driver = to_valid_utf8(d.driver);
  report.keep_printed_jobs = d.keep_printed_jobs;
  // A data type containing EMF in any case, such as "nt emf", picks the note about driver-printed
  // tickets.
  if (upper_ascii(report.datatype).find("EMF") != std::string::npos) {
    report.note =
        "La cola usa EMF por defecto; si el programa imprime con el controlador, el ticket no trae "
        "texto. Imprime una venta y revisa \"Último ticket leído\".";
  } else {
    report.note =
        "Al imprimir un ticket se lee de la cola de CUPS. Imprime una venta y revisa "
        "\"Último ticket leído\".";
  }
  return report;
}

SpoolReport spool_report_body(const std::string& printer, platform::Clock& clock) {
  // One lane for the whole process, shared by every caller, so a hung description keeps later ones
  // from starting.
  static CallLane lane;  // the system spooler's printer descriptions
  return spool_report_body(platform::system_print_spooler(), clock, lane, printer);
}

}  // namespace mercavo
