/*
 * Runs the diagnosis and test-print modes. The diagnosis joins the program report and the printer
 * list into one pretty JSON object. The test print sends a ticket through the spooler; on failure
 * it files an incident in the support state. It then polls the incident list once a second, up to
 * kPrintTestSendChecks times, for that folio marked as sent. The short overload supplies the data
 * folder's support state, the system spooler and the clock.
 */
#include "lib/diagnose_modes.hpp"

#include <fmt/format.h>

#include "capture/window_capture.hpp"
#include "diagnose/printer_list.hpp"
#include "diagnose/program_diagnosis.hpp"
#include "records/data_folder.hpp"
#include "records/diagnosis_json.hpp"
#include "spool/test_ticket.hpp"
#include "support/incidents.hpp"
#include "support/support_thread.hpp"

namespace mercavo {

std::string diagnose_mode_text(const DiagnosisReport& report,
                               std::span<const PrinterInfo> printers) {
  JsonValue list = JsonValue::array();
  // Printers keep the order they were given in.
  for (const auto& p : printers) list.push_back(printer_info_value(p));
  JsonValue top = JsonValue::object();
  top.set("printers", std::move(list));
  top.set("program", diagnosis_report_value(report));
  return top.to_pretty();
}

void run_diagnose_mode(std::ostream& out, const std::string& program) {
  (void)set_dpi_awareness();
  const DiagnosisReport report = run_program_diagnosis(program);
  const std::vector<PrinterInfo> printers = enumerate_printers();
  out << diagnose_mode_text(report, printers) << '\n';
}

void run_print_test_mode(std::ostream& out, SupportState& support, platform::PrintSpooler& spooler,
                         platform::Clock& clock, const std::string& printer) {
  CallLane lane;  // one ticket per run of the mode
  const auto printed = print_test_ticket(spooler, clock, lane, printer);
  if (printed) {
    const std::string text = fmt::format("Ticket de prueba enviado a {}", printer);
    write_log_line(support, "INFO", text);
    out << text << '\n';
    out.flush();
    return;
  }
  const Incident incident = report_incident(
      support, "PRINTER_TEST_FAILED", "No se pudo imprimir el ticket de prueba",
      "Revisa que la impresora esté prendida, con papel y bien conectada, o elige otra.",
      fmt::format("Impresora \"{}\": {}", printer, printed.error()),
      TextMap{{"Impresora", printer}});
  out << fmt::format("Falló: {}\nIncidencia {} (x{}) · mandando a Mercavo…\n", printed.error(),
                     incident.folio, incident.count);
  out.flush();
  // Sleeps before every check, so a send is noticed within about kPrintTestSendChecks seconds. The
  // first listing with the folio marked sent ends the wait.
  for (int i = 0; i < kPrintTestSendChecks; ++i) {
    clock.sleep_for(std::chrono::seconds(1));
    for (const auto& listed : list_incidents(support)) {
      if (listed.folio == incident.folio && listed.sent) {
        out << fmt::format("Llegó a Mercavo: {}\n", incident.folio);
        out.flush();
        return;
      }
    }
  }
  out << "Aún no llega (sin conexión). Se reintenta sola cuando abra el Connector.\n";
  out.flush();
}

void run_print_test_mode(std::ostream& out, const std::string& printer) {
  const auto folder = get_app_data_dir();
  // Without a data folder, the error is printed and no ticket is attempted.
  if (!folder) {
    out << fmt::format("Falló: {}\n", folder.error());
    return;
  }
  // The support state started here is what the inner overload logs to, files into and waits on.
  const auto support = start_support(*folder);
  run_print_test_mode(out, *support, platform::system_print_spooler(), platform::system_clock(),
                      printer);
}

}  // namespace mercavo
