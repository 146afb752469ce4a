/*
 * Prepares the background diagnosis of one POS program. It reads the "program" argument and takes
 * the support state before any work is built, so a missing argument or state refuses the call at
 * once. The dispatcher then runs the `before` step, which logs the start, and then the body, which
 * calls the diagnose service under the time limit. The body hands back an after-work that logs a
 * summary line and answers with the report as JSON. When the body throws or passes its limit,
 * `failed` runs in its place. It files an incident and answers with the incident's folio.
 */
#include "commands/diagnosis_command_family.hpp"

#include <fmt/format.h>

#include "records/diagnosis_json.hpp"
#include "records/json_writer.hpp"
#include "support/incidents.hpp"

namespace mercavo {

// Builds one log line from the program name, the window title, the process, the two read notes and
// the COM ports.
std::string diagnosis_summary_line(std::string_view program, const DiagnosisReport& report) {
  // The ports go into one bracketed, comma-separated list, so an empty port list reads "[]".
  std::string ports = "[";
  for (std::size_t i = 0; i < report.com_ports.size(); ++i) {
    if (i > 0) ports += ", ";
    ports += debug_quoted(report.com_ports[i]);
  }
  ports += ']';
  return fmt::format("Programa {}: ventana {} · proceso {} · leer ventana: {} · OCR: {} · COM: {}",
                     program, debug_optional(report.window_title), debug_optional(report.process),
                     report.window_read.note, report.ocr.note, ports);
}

std::expected<BackgroundWork, std::string> prepare_diagnose_program(const CommandArgs& args,
                                                                    const CommandContext& context) {
  auto program = args.text("program");
  if (!program) return std::unexpected(program.error());
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  BackgroundWork work;
  work.limit = context.services.limits.diagnose_program;
  // The count is divided by 1000 with integer division, so a count of 1500 prints "1 s".
  work.time_out_text = fmt::format("el diagnóstico no terminó en {} s", work.limit.count() / 1000);
  // Runs before the body's clock starts, so the time spent logging does not count against the
  // limit.
  work.before = [program = *program, support = *support] {
    write_log_line(*support, "INFO", fmt::format("Diagnóstico del programa: {}", program));
  };
  // Only the diagnosis itself runs under the deadline. The logging and JSON are put off into the
  // returned closure, which runs only when the body settled the call before its time-out.
  work.body = [body = context.services.bodies.diagnose_program, program = *program,
               support = *support]() -> std::function<CommandResult()> {
    auto report = body(program);
    return [report = std::move(report), program, support]() -> CommandResult {
      // A report with no window title is logged at WARN, so failed diagnoses stand out in the log.
      write_log_line(*support, report.window_title ? "INFO" : "WARN",
                     diagnosis_summary_line(program, report));
      JsonWriter w(JsonStyle::Compact, 2048);
      write_diagnosis_report_json(report, w);
      return w.take();
    };
  };
  // A diagnosis that crashed, or never ended, is filed for support; the page gets the folio.
  work.failed = [program = *program, support = *support](const std::string& text,
                                                         BodyFailure) -> CommandResult {
    // `BodyFailure` is ignored here, so a crash and a time-out file the same incident code. The
    // program name goes into both the detail text and the incident's fields.
    const Incident incident =
        report_incident(*support, kDiagnoseCrashedCode, "Falló el diagnóstico del programa",
                        "Vuelve a intentarlo. Si se repite, ya avisamos a soporte.",
                        fmt::format("diagnose_program({}) terminó con error: {}", program, text),
                        TextMap{{"Programa", program}});
    return std::unexpected(fmt::format("No se pudo revisar (folio {}).", incident.folio));
  };
  return work;
}

}  // namespace mercavo
