/*
 * Prepares four printer-related background commands: a test print, the printer list, a spool
 * report and a ticket probe. Each one checks its arguments and any support state it needs first,
 * so a bad call is refused before any work is queued. Each then sets its limit, its time-out text
 * and a body that calls the matching service and returns an after-work that builds the answer. The
 * test print shares one incident code between failure and success: a failure files an incident,
 * and a later success resolves it. The printer list shares one answer step between its body and
 * its crash handling.
 */
#include "commands/printer_command_family.hpp"

#include <fmt/format.h>

#include "diagnose/printer_list.hpp"
#include "records/json_writer.hpp"
#include "records/window_read_json.hpp"
#include "spool/printer_watch.hpp"
#include "support/incidents.hpp"

namespace mercavo {
namespace {

// Writes the printers as one JSON array, one item for each printer, so an empty list gives an
// array with no items.
std::string printer_list_json(const std::vector<PrinterInfo>& printers) {
  JsonWriter w(JsonStyle::Compact, 256 * (printers.size() + 1));
  w.begin_array();
  for (const PrinterInfo& p : printers) write_printer_info_json(p, w);
  w.end_array();
  return w.take();
}

// The after-work of a test print that failed with `error`: the incident, and the answer that
// names its folio.
CommandResult print_test_failed(SupportState& support, const std::string& printer,
                                const std::string& error) {
  // Files under `kPrinterTestFailedCode`, the same code that a successful test print resolves.
  const Incident incident = report_incident(
      support, kPrinterTestFailedCode, "No se pudo imprimir el ticket de prueba",
      "Revisa que la impresora esté prendida, con papel y bien conectada, o elige otra.",
      fmt::format("Impresora \"{}\": {}", printer, error), TextMap{{"Impresora", printer}});
  // The answer keeps the original error text and adds the folio of the incident just filed.
  return std::unexpected(fmt::format("{} (avisamos a soporte, folio {})", error, incident.folio));
}

}  // namespace

std::expected<BackgroundWork, std::string> prepare_print_test(const CommandArgs& args,
                                                              const CommandContext& context) {
  auto printer = args.text("printer");
  if (!printer) return std::unexpected(printer.error());
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  BackgroundWork work;
  work.limit = context.services.limits.print_test;
  work.time_out_text = fmt::format("La impresora no contestó en {} s.", work.limit.count() / 1000);
  work.body = [body = context.services.bodies.print_test, printer = *printer,
               support = *support]() -> std::function<CommandResult()> {
    auto printed = body(printer);
    return [printed = std::move(printed), printer, support]() -> CommandResult {
      // A failure reported by the service goes through the same incident path as a crash or a
      // time-out.
      if (!printed) return print_test_failed(*support, printer, printed.error());
      write_log_line(*support, "INFO", fmt::format("Ticket de prueba enviado a {}", printer));
      // A success clears any open test-print incident, so support sees the problem as over.
      resolve_incident(*support, kPrinterTestFailedCode);
      return std::string(kJsonNull);
    };
  };
  // A crash or a time-out is a failed test print like any other.
  work.failed = [printer = *printer, support = *support](const std::string& text,
                                                         BodyFailure) -> CommandResult {
    return print_test_failed(*support, printer, text);
  };
  return work;
}

std::expected<BackgroundWork, std::string> prepare_list_printers(const CommandArgs& args,
                                                                 const CommandContext& context) {
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  BackgroundWork work;
  work.limit = context.services.limits.list_printers;
  work.time_out_text =
      fmt::format("El sistema de impresión no contestó en {} s.", work.limit.count() / 1000);
  // Shared by the body and `failed`, so a crash logs and answers the same way as a real empty
  // result.
  auto answer = [support = *support](const std::vector<PrinterInfo>& printers) -> CommandResult {
    write_log_line(*support, "INFO", printer_list_log_text(printers));
    return printer_list_json(printers);
  };
  work.body = [body = context.services.bodies.list_printers,
               answer]() -> std::function<CommandResult()> {
    auto printers = body();
    return [printers = std::move(printers), answer]() { return answer(printers); };
  };
  work.failed = [answer, support = *support](const std::string& text,
                                             BodyFailure failure) -> CommandResult {
    // A crash counts as an empty list; a hung print system is said so.
    if (failure == BodyFailure::Crashed) return answer({});
    write_log_line(*support, "WARN", fmt::format("Impresoras: {}", text));
    return std::unexpected(text);
  };
  return work;
}

std::expected<BackgroundWork, std::string> prepare_spool_report(const CommandArgs& args,
                                                                const CommandContext& context) {
  // The spool report needs no support state, so only the printer argument can refuse the call
  // here.
  auto printer = args.text("printer");
  if (!printer) return std::unexpected(printer.error());
  BackgroundWork work;
  work.limit = context.services.limits.spool_report;
  work.time_out_text =
      fmt::format("El sistema de impresión no contestó en {} s.", work.limit.count() / 1000);
  work.body = [body = context.services.bodies.spool_report,
               printer = *printer]() -> std::function<CommandResult()> {
    auto report = body(printer);
    return [report = std::move(report)]() -> CommandResult {
      JsonWriter w(JsonStyle::Compact, 512);
      write_spool_report_json(report, w);
      return w.take();
    };
  };
  // A crash and a time-out both become the answer through `text_of_failure`.
  work.failed = text_of_failure;
  return work;
}

std::expected<BackgroundWork, std::string> prepare_ticket_probe(const CommandArgs& args,
                                                                const CommandContext& context) {
  auto printer = args.text("printer");
  if (!printer) return std::unexpected(printer.error());
  // The program argument is read with `optional_text`; only an error from that call refuses the
  // call.
  auto program = args.optional_text("program");
  if (!program) return std::unexpected(program.error());
  BackgroundWork work;
  work.limit = context.services.limits.ticket_probe;
  work.time_out_text = fmt::format("La prueba de ticket no terminó en {} s. Vuelve a intentarlo.",
                                   work.limit.count() / 1000);
  work.body = [body = context.services.bodies.ticket_probe, printer = *printer,
               generic = generic_parse_rules(*program)]() -> std::function<CommandResult()> {
    auto job = body(printer, generic);
    return [job = std::move(job)]() -> CommandResult {
      // A probe that found no job answers with the service's error text, and only a found job is
      // written as JSON.
      if (!job) return std::unexpected(job.error());
      JsonWriter w(JsonStyle::Compact, 2048);
      serialize_spool_job(*job, w);
      return w.take();
    };
  };
  work.failed = text_of_failure;
  return work;
}

}  // namespace mercavo
