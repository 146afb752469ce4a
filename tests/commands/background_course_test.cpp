// The course of the background commands with scripted bodies (a crash, a hang, an error cannot be
// made to happen on demand in the real ones): what each outcome becomes, the log lines and
// incidents, the time limits on virtual time, and the bound on threads held by hung bodies.

#include <gtest/gtest.h>

#include <algorithm>

#include "command_world.hpp"
#include "commands/background_limits.hpp"
#include "gate.hpp"
#include "records/diagnosis_json.hpp"
#include "records/json_writer.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;

using namespace std::chrono_literals;

using test::Gate;
using test::OpenAtEnd;

// Thrown by a body to fail with a value that is no standard exception; AFailureWithoutAMessage
// expects such a throw to be reported as a panic with no "with message" part.
struct Boom {};  // a failure that is no standard exception

// The message holds a quote, a newline and a backslash, so every expected crash text also checks
// the escaping: each quote becomes \", the newline \n and the backslash \\, as kMessageCrash
// spells out.
void throw_message() {
  throw std::runtime_error("sin \"papel\"\n\\fin");
}
// Reads "task 1" because each test makes its first call in a fresh CommandWorld; the second call
// in the same world is reported as task 2 (see TheIncidentsAndLinesOfACrash).
constexpr std::string_view kMessageCrash = R"(task 1 panicked with message "sin \"papel\"\n\\fin")";

// Every body of the world crashes.
void crash_every_body(BackgroundBodies& b) {
  // The return after throw_message() never runs because the call always throws; it only gives the
  // lambda the return type its slot expects.
  b.diagnose_program = [](const std::string&) -> DiagnosisReport {
    throw_message();
    return {};
  };
  b.print_test = [](const std::string&) -> std::expected<void, std::string> {
    throw_message();
    return {};
  };
  b.link_connect = [](const std::string&,
                      std::shared_ptr<LiveShared>) -> std::expected<LinkStatus, std::string> {
    throw_message();
    return LinkStatus{};
  };
  b.list_printers = []() -> std::vector<PrinterInfo> {
    throw_message();
    return {};
  };
  b.link_disconnect = [](std::shared_ptr<LiveShared>) { throw_message(); };
  b.save_capture = [](const std::optional<std::string>&,
                      std::shared_ptr<LiveShared>) -> std::expected<std::string, std::string> {
    throw_message();
    return "";
  };
  b.calibrate = [](const std::optional<std::string>&,
                   std::shared_ptr<LiveShared>) -> std::expected<JsonValue, std::string> {
    throw_message();
    return JsonValue{};
  };
  b.spool_report = [](const std::string&) -> SpoolReport {
    throw_message();
    return {};
  };
  b.ticket_probe = [](const std::string&, bool) -> std::expected<SpoolJob, std::string> {
    throw_message();
    return SpoolJob{};
  };
  b.firewall_status = []() -> bool {
    throw_message();
    return true;
  };
  b.firewall_allow = []() -> std::expected<void, std::string> {
    throw_message();
    return {};
  };
}

// One row per command: ok picks whether the expected text is compared with the answer's text
// (success) or with its failure message.
struct CrashCase {
  std::string command;
  std::string payload;
  bool ok;
  std::string answer;  // with FOLIO for the incident's folio
};

// Each row runs its command once with every body crashing, then checks the answer, the incidents
// and that the world still answers a further call.
TEST(BackgroundCrash, EachCommandAnswersAsItsRowSays) {
  const std::string crash(kMessageCrash);
  // Only diagnose_program and print_test open an incident, so only their answers carry FOLIO;
  // list_printers and firewall_status turn the crash into a plain success ("[]" and "false");
  // every other command fails with the crash text itself.
  const CrashCase cases[] = {
      {"diagnose_program", R"({"program":"sicar"})", false, "No se pudo revisar (folio FOLIO)."},
      {"print_test", R"({"printer":"Caja"})", false, crash + " (avisamos a soporte, folio FOLIO)"},
      {"link_connect", R"({"code":"ABC123"})", false, crash},
      {"list_printers", "{}", true, "[]"},
      {"link_disconnect", "{}", false, crash},
      {"save_capture", "{}", false, crash},
      {"calibrate", R"({"program":"sicar"})", false, crash},
      {"spool_report", R"({"printer":"Caja"})", false, crash},
      {"ticket_probe", R"({"printer":"Caja"})", false, crash},
      {"firewall_status", "{}", true, "false"},
      {"firewall_allow", "{}", false, crash},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.command);
    // A fresh world for each row keeps the crash at task 1 and starts each row with no incidents.
    CommandWorld w;
    crash_every_body(w.services.bodies);
    auto answer = w.call(c.command, c.payload);
    ASSERT_TRUE(answer->wait());
    std::string expected = c.answer;
    const auto incidents = w.incidents();
    // "FOLIO" is five characters, hence the 5 in replace; a row with a folio must leave exactly
    // one incident, a row without one must leave none.
    if (const auto at = expected.find("FOLIO"); at != std::string::npos) {
      ASSERT_EQ(incidents.size(), 1u);
      expected.replace(at, 5, incidents[0].folio);
    } else {
      EXPECT_TRUE(incidents.empty());
    }
    if (c.ok) {
      EXPECT_EQ(answer->text, expected);
    } else {
      EXPECT_EQ(answer->failure(), expected);
    }
    // The answer was delivered exactly once, even though the body failed by throwing.
    EXPECT_EQ(answer->count(), 1);
    // The program is still here and the next call runs.
    EXPECT_EQ(w.answer_of("link_status")->json()["linked"], false);
  }
}

// A crashing diagnose_program opens a DIAGNOSE_CRASHED incident and logs its first info line
// followed by the error, with no summary line after it.
TEST(BackgroundCrash, TheIncidentsAndLinesOfACrash) {
  CommandWorld w;
  crash_every_body(w.services.bodies);
  // The program name holds a colon and quotes; the reason and the "Programa" context below carry
  // it exactly as sent, unescaped, while the crash message keeps its escaped form.
  auto diagnosis = w.call("diagnose_program", R"({"program":"title:Caja \"1\""})");
  ASSERT_TRUE(diagnosis->wait());
  auto incidents = w.incidents();
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0].code, "DIAGNOSE_CRASHED");
  EXPECT_EQ(incidents[0].title, "Falló el diagnóstico del programa");
  EXPECT_EQ(incidents[0].human, "Vuelve a intentarlo. Si se repite, ya avisamos a soporte.");
  EXPECT_EQ(incidents[0].reason,
            "diagnose_program(title:Caja \"1\") terminó con error: " + std::string(kMessageCrash));
  EXPECT_EQ(incidents[0].context.at("Programa"), "title:Caja \"1\"");
  // The first line, and no summary line.
  const auto lines = w.log_texts();
  // At least two lines are needed because the info line is checked just before the last one.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "INFO Diagnóstico del programa: title:Caja \"1\"");
  EXPECT_TRUE(lines.back().starts_with("ERROR DIAGNOSE_CRASHED: ")) << lines.back();

  // The second call in this world is task 2; a crashing firewall_allow is logged as a WARN line
  // with the escaped crash text.
  auto allow = w.call("firewall_allow");
  ASSERT_TRUE(allow->wait());
  // In the C++ literal, \\\" stands for the two characters \" in the log text, matching the
  // escaping of kMessageCrash.
  EXPECT_EQ(
      w.log_texts().back(),
      "WARN Firewall del sistema: task 2 panicked with message \"sin \\\"papel\\\"\\n\\\\fin\"");
}

// Throws that carry no message (a Boom, an int) still give a defined answer for each command.
TEST(BackgroundCrash, AFailureWithoutAMessage) {
  CommandWorld w;
  w.services.bodies.spool_report = [](const std::string&) -> SpoolReport { throw Boom{}; };
  // firewall_status answers false whether its body throws a message or not, as in the crash table.
  w.services.bodies.firewall_status = []() -> bool { throw 7; };
  auto report = w.call("spool_report", R"({"printer":"Caja"})");
  ASSERT_TRUE(report->wait());
  // With no message the panic text stops after "panicked".
  EXPECT_EQ(report->failure(), "task 1 panicked");
  auto status = w.call("firewall_status");
  ASSERT_TRUE(status->wait());
  EXPECT_EQ(status->text, "false");
}

// The answer must equal the record's own compact JSON writer output, with keys in its fixed order,
// and the log ends with an info line then a summary line.
TEST(Diagnose, SummaryLineAndTheReportInTheRecordsOrder) {
  CommandWorld w;
  DiagnosisReport found;
  found.program = "sicar";
  found.found = true;
  found.process = "java";
  found.window_title = "SICAR \"Caja\"\\1";
  found.com_ports = {"COM1", "ttyS\"0"};
  found.window_read.note = "Se leyó el texto.";
  found.ocr.note = "OCR listo.";
  DiagnosisReport missing;
  missing.program = "eleventa";
  missing.window_read.note = "No hay ventana.";
  missing.ocr.note = "Sin captura.";
  // The body picks its report by program name; found and missing are captured by reference and
  // live until the test ends, after every call has been waited for.
  w.services.bodies.diagnose_program = [&](const std::string& program) {
    return program == "sicar" ? found : missing;
  };

  auto a = w.call("diagnose_program", R"({"program":"sicar"})");
  ASSERT_TRUE(a->wait());
  // Writing the same report with write_diagnosis_report_json in compact style gives the exact text
  // the command must answer with.
  JsonWriter expected(JsonStyle::Compact);
  write_diagnosis_report_json(found, expected);
  EXPECT_EQ(a->text, expected.text());
  // top_level_keys checks the key order, which a comparison of parsed JSON would ignore.
  EXPECT_EQ(testing::top_level_keys(a->text),
            (std::vector<std::string>{"program", "found", "process", "window_title", "is_java",
                                      "com_ports", "com_status", "capture", "java", "advice",
                                      "display", "window_read", "ocr", "windows"}));
  auto lines = w.log_texts();
  EXPECT_EQ(lines[lines.size() - 2], "INFO Diagnóstico del programa: sicar");
  // The summary shows optional fields as Some("...") or None and the port list in brackets,
  // escaping quotes and backslashes inside; the found report is logged at INFO.
  EXPECT_EQ(lines.back(),
            "INFO Programa sicar: ventana Some(\"SICAR \\\"Caja\\\"\\\\1\") · proceso "
            "Some(\"java\") · leer ventana: Se leyó el texto. · OCR: OCR listo. · COM: "
            "[\"COM1\", \"ttyS\\\"0\"]");

  auto b = w.call("diagnose_program", R"({"program":"eleventa"})");
  ASSERT_TRUE(b->wait());
  // A report with no window title answers null for it, and its summary (next check) shows None and
  // an empty port list, logged at WARN.
  EXPECT_EQ(b->json()["window_title"], nullptr);
  EXPECT_EQ(w.log_texts().back(),
            "WARN Programa eleventa: ventana None · proceso None · leer ventana: No hay "
            "ventana. · OCR: Sin captura. · COM: []");
  // Neither report opens an incident, whether found or not.
  EXPECT_TRUE(w.incidents().empty());
}

// Repeated failures of print_test share one incident whose count rises; a later success resolves
// it.
TEST(PrintTest, FailuresShareAFolioAndASuccessResolvesIt) {
  CommandWorld w;
  // Atomic because the body reads it on a background thread while the test thread sets it.
  std::atomic<bool> works{false};
  w.services.bodies.print_test = [&](const std::string&) -> std::expected<void, std::string> {
    if (works) return {};
    return std::unexpected(std::string("La impresora no aceptó el trabajo."));
  };
  std::string folio;
  for (int i = 0; i < 2; ++i) {
    // The extra payload field does not stop the call; its answer is the body's own failure.
    auto failed = w.call("print_test", R"({"printer":"Caja 1","extra":1})");
    ASSERT_TRUE(failed->wait());
    const auto incidents = w.incidents();
    ASSERT_EQ(incidents.size(), 1u);
    if (i == 0) folio = incidents[0].folio;
    EXPECT_EQ(incidents[0].folio, folio);
    // First pass count 1, second pass count 2, same folio both times: the second failure folds
    // into the first incident.
    EXPECT_EQ(incidents[0].count, static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(incidents[0].code, "PRINTER_TEST_FAILED");
    EXPECT_EQ(incidents[0].reason, "Impresora \"Caja 1\": La impresora no aceptó el trabajo.");
    EXPECT_EQ(incidents[0].context.at("Impresora"), "Caja 1");
    // The failure message is the body's text with the support note and folio appended.
    EXPECT_EQ(failed->failure(),
              "La impresora no aceptó el trabajo. (avisamos a soporte, folio " + folio + ")");
    EXPECT_EQ(w.log_texts().back(),
              "ERROR PRINTER_TEST_FAILED: Impresora \"Caja 1\": La impresora no aceptó el "
              "trabajo.");
  }
  // From here the body succeeds: the answer is JSON null, the success line is followed by a
  // recovery line, and the incident gets resolved_at.
  works = true;
  auto printed = w.call("print_test", R"({"printer":"Caja 1"})");
  ASSERT_TRUE(printed->wait());
  EXPECT_EQ(printed->json(), nullptr);
  const auto lines = w.log_texts();
  EXPECT_EQ(lines[lines.size() - 2], "INFO Ticket de prueba enviado a Caja 1");
  EXPECT_EQ(lines.back(), "INFO PRINTER_TEST_FAILED: se recuperó");
  EXPECT_TRUE(w.incidents()[0].resolved_at.has_value());
}

// The body returns the captured vector, so changing printers between calls changes the next
// answer.
TEST(ListPrinters, LabelsTheLogLineAndKeepsTheBodysOrder) {
  CommandWorld w;
  std::vector<PrinterInfo> printers;
  w.services.bodies.list_printers = [&] { return printers; };
  auto none = w.call("list_printers");
  ASSERT_TRUE(none->wait());
  EXPECT_EQ(none->text, "[]");
  // With no printers the line keeps its label and ends after "Impresoras: ".
  EXPECT_EQ(w.log_texts().back(), "INFO Impresoras: ");

  // Field order as the JSON below shows it: name, port, driver, is_default, offline, ticket_like,
  // is_virtual.
  printers = {{"EPSON TM-T20", "usb://EPSON/TM-T20", "Epson", false, true, true, false},
              {"Caja", "", "Generic", true, false, false, false}};
  auto two = w.call("list_printers");
  ASSERT_TRUE(two->wait());
  EXPECT_EQ(two->text,
            R"([{"name":"EPSON TM-T20","port":"usb://EPSON/TM-T20","driver":"Epson",)"
            R"("is_default":false,"offline":true,"ticket_like":true,"is_virtual":false},)"
            R"({"name":"Caja","port":"","driver":"Generic","is_default":true,"offline":false,)"
            R"("ticket_like":false,"is_virtual":false}])");
  // Each printer is logged as its name and, in brackets, its port plus "desconectada" when
  // offline, joined by " · "; Caja has an empty port and is online, so its brackets stay empty.
  EXPECT_EQ(w.log_texts().back(),
            "INFO Impresoras: EPSON TM-T20 [usb://EPSON/TM-T20, desconectada] · Caja []");
}

// spool_dir_readable holds either a count or an error; the answer writes them as {"Ok":12} or
// {"Err":"..."}.
TEST(SpoolReport, TheFolderCountOrItsError) {
  CommandWorld w;
  SpoolReport report;
  report.printer = "Caja";
  report.datatype = "application/vnd.cups-raw";
  report.driver = "Local Raw Printer";
  report.spool_dir = "/var/spool/cups";
  report.note = "Al imprimir un ticket se lee de la cola (ReadPrinter).";
  // Each call copies the template and sets the printer from the payload; only "Otra" gets the
  // error.
  w.services.bodies.spool_report = [&](const std::string& printer) {
    SpoolReport r = report;
    r.printer = printer;
    if (printer == "Otra")
      r.spool_dir_readable = std::unexpected(std::string("Permiso denegado"));
    else
      r.spool_dir_readable = 12;
    return r;
  };
  auto ok = w.call("spool_report", R"({"printer":"Caja"})");
  ASSERT_TRUE(ok->wait());
  // keep_printed_jobs is never set here and is answered as false.
  EXPECT_EQ(ok->text,
            R"({"printer":"Caja","datatype":"application/vnd.cups-raw","driver":"Local Raw )"
            R"(Printer","keep_printed_jobs":false,"spool_dir":"/var/spool/cups",)"
            R"("spool_dir_readable":{"Ok":12},"note":"Al imprimir un ticket se lee de la cola )"
            R"((ReadPrinter)."})");
  auto err = w.call("spool_report", R"({"printer":"Otra"})");
  ASSERT_TRUE(err->wait());
  EXPECT_EQ(err->json()["spool_dir_readable"], json({{"Err", "Permiso denegado"}}));
}

// The body records the flag each call passes; it is false only for program "sicar" exactly, and
// true with no program, a null program, "SICAR" or "eleventa".
TEST(TicketProbe, TheProgramChoosesTheParseRules) {
  CommandWorld w;
  // The body runs on a background thread, so seen is guarded by the mutex both when written and
  // when read.
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> seen;
  w.services.bodies.ticket_probe = [&](const std::string& printer,
                                       bool generic) -> std::expected<SpoolJob, std::string> {
    std::lock_guard lock(mutex);
    seen.emplace_back(printer, generic);
    SpoolJob job;
    job.at = "10:00:00";
    job.job_id = 9;
    job.saved = {"/tmp/x.spl"};
    return job;
  };
  const std::pair<std::string, bool> cases[] = {{R"({"printer":"A"})", true},
                                                {R"({"printer":"A","program":null})", true},
                                                {R"({"printer":"A","program":"sicar"})", false},
                                                {R"({"printer":"A","program":"SICAR"})", true},
                                                {R"({"printer":"A","program":"eleventa"})", true}};
  for (const auto& [payload, generic] : cases) {
    auto answer = w.call("ticket_probe", payload);
    ASSERT_TRUE(answer->wait());
    // Every answer has the full key list in this order, even from a mostly empty job.
    EXPECT_EQ(testing::top_level_keys(answer->text),
              (std::vector<std::string>{"at", "job_id", "document", "datatype", "source", "bytes",
                                        "errors", "lines", "cart", "format", "saved"}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.back(), std::pair(std::string("A"), generic)) << payload;
  }
}

// The failure text and WARN line come from the body's refusal, the success is JSON null with an
// INFO line, and firewall_status follows the open flag set by a successful allow.
TEST(Firewall, StatusAndAllowWithTheirLines) {
  CommandWorld w;
  std::atomic<bool> open{false};
  // While set, firewall_allow fails with this text; reset() lets the next allow succeed and open
  // the firewall.
  std::optional<std::string> refusal = "Se canceló el permiso de administrador.";
  w.services.bodies.firewall_status = [&] { return open.load(); };
  w.services.bodies.firewall_allow = [&]() -> std::expected<void, std::string> {
    if (refusal) return std::unexpected(*refusal);
    open = true;
    return {};
  };
  auto closed = w.call("firewall_status");
  ASSERT_TRUE(closed->wait());
  EXPECT_EQ(closed->text, "false");
  auto refused = w.call("firewall_allow");
  ASSERT_TRUE(refused->wait());
  EXPECT_EQ(refused->failure(), "Se canceló el permiso de administrador.");
  EXPECT_EQ(w.log_texts().back(),
            "WARN Firewall del sistema: Se canceló el permiso de administrador.");
  refusal.reset();
  auto allowed = w.call("firewall_allow");
  ASSERT_TRUE(allowed->wait());
  // A successful allow answers JSON null rather than an object.
  EXPECT_EQ(allowed->json(), nullptr);
  EXPECT_EQ(w.log_texts().back(),
            "INFO Firewall del sistema: se permitió el Connector en redes privadas");
  auto now_open = w.call("firewall_status");
  ASSERT_TRUE(now_open->wait());
  EXPECT_EQ(now_open->text, "true");
}

// The answer lists every object's keys in sorted order at every depth and prints the values built
// from floats (0.1f, 0.7f, 0.85f) as 0.1, 0.7 and 0.85.
TEST(Calibrate, EveryObjectInKeyOrderAndPositionsAsTheir32BitValues) {
  CommandWorld w;
  w.services.bodies.calibrate =
      [](const std::optional<std::string>&,
         std::shared_ptr<LiveShared>) -> std::expected<JsonValue, std::string> {
    JsonValue learned = JsonValue::object();
    // header_y is a float field; qty_x, an optional float left empty, is written as null.
    put_f32_field(learned, "header_y", 0.1f);
    put_optional_f32_field(learned, "qty_x", std::nullopt);
    JsonValue profile = JsonValue::object();
    put_text_field(profile, "name", "aprendido");
    profile.set("learned", learned);
    JsonValue candidate = JsonValue::array();
    candidate.push_back(JsonValue::text("$262.50"));
    // 0.7f widened to double is not exactly 0.7, yet the expected answer below prints 0.7.
    candidate.push_back(JsonValue::f64(static_cast<double>(0.7f)));
    candidate.push_back(JsonValue::f64(static_cast<double>(0.85f)));
    JsonValue calibration = JsonValue::object();
    calibration.set("total_candidates", JsonValue::array({candidate}));
    calibration.set("profile", profile);
    put_f64_field(calibration, "qty", 0.1);
    put_text_field(calibration, "note", "Todo cuadra.");
    JsonValue out = JsonValue::object();
    put_text_field(out, "path", "/tmp/calibracion.png");
    out.set("calibration", calibration);
    put_text_field(out, "image", "data:image/png;base64,AA==");
    return out;
  };
  auto answer = w.call("calibrate");
  ASSERT_TRUE(answer->wait());
  // Key order here differs from insertion order: "path" was put first but comes last, and
  // "total_candidates" moves after "qty".
  EXPECT_EQ(answer->text,
            R"({"calibration":{"note":"Todo cuadra.","profile":{"learned":{"header_y":0.1,)"
            R"("qty_x":null},"name":"aprendido"},"qty":0.1,"total_candidates":[["$262.50",0.7,)"
            R"(0.85]]},"image":"data:image/png;base64,AA==","path":"/tmp/calibracion.png"})");
}

// Time limits: the bodies hang at a gate; virtual time passes their limit.

struct HangCase {
  // The command run and its payload.
  std::string command;
  std::string payload;
  // Virtual time after which the call is answered with the time-out failure.
  std::chrono::milliseconds limit;
  std::string answer;  // FOLIO for the incident's folio
  // Compared only when not empty, since several commands log nothing of their own on a time-out.
  std::string line;    // the last log line after the time-out, empty when none of its own
};

// Every body blocks in gate.pass() until the gate opens; the gate is captured by reference, so it
// must outlive every body that can still run.
void hang_every_body(BackgroundBodies& b, Gate& gate) {
  b.diagnose_program = [&](const std::string&) {
    gate.pass();
    return DiagnosisReport{};
  };
  b.print_test = [&](const std::string&) -> std::expected<void, std::string> {
    gate.pass();
    return {};
  };
  b.link_connect = [&](const std::string&,
                       std::shared_ptr<LiveShared>) -> std::expected<LinkStatus, std::string> {
    gate.pass();
    return LinkStatus{};
  };
  b.list_printers = [&] {
    gate.pass();
    return std::vector<PrinterInfo>{};
  };
  b.link_disconnect = [&](std::shared_ptr<LiveShared>) { gate.pass(); };
  b.save_capture = [&](const std::optional<std::string>&,
                       std::shared_ptr<LiveShared>) -> std::expected<std::string, std::string> {
    gate.pass();
    return "x.png";
  };
  b.calibrate = [&](const std::optional<std::string>&,
                    std::shared_ptr<LiveShared>) -> std::expected<JsonValue, std::string> {
    gate.pass();
    return JsonValue::object();
  };
  b.spool_report = [&](const std::string&) {
    gate.pass();
    return SpoolReport{};
  };
  b.ticket_probe = [&](const std::string&, bool) -> std::expected<SpoolJob, std::string> {
    gate.pass();
    return SpoolJob{};
  };
  b.firewall_status = [&] {
    gate.pass();
    return true;
  };
  b.firewall_allow = [&]() -> std::expected<void, std::string> {
    gate.pass();
    return {};
  };
}

// The limits as figures: each above the longest wait its body knows of (see BackgroundLimits).
TEST(BackgroundTimeOut, AHungBodyIsAnsweredAtItsLimit) {
  // FOLIO appears only for diagnose_program and print_test, the two that open an incident on a
  // time-out.
  const HangCase cases[] = {
      {"diagnose_program", R"({"program":"sicar"})", 132s, "No se pudo revisar (folio FOLIO).", ""},
      {"print_test", R"({"printer":"Caja"})", 45s,
       "La impresora no contestó en 45 s. (avisamos a soporte, folio FOLIO)", ""},
      {"link_connect", R"({"code":"ABC123"})", 40s,
       "Mercavo no contestó en 40 s. Revisa el internet de esta computadora e intenta de nuevo.",
       ""},
      {"list_printers", "{}", 30s, "El sistema de impresión no contestó en 30 s.",
       "WARN Impresoras: El sistema de impresión no contestó en 30 s."},
      {"link_disconnect", "{}", 25s, "No se terminó de desvincular en 25 s. Vuelve a intentarlo.",
       ""},
      {"save_capture", "{}", 90s,
       "La captura de la ventana no terminó en 90 s. Vuelve a intentarlo.", ""},
      {"calibrate", "{}", 90s, "La calibración no terminó en 90 s. Vuelve a intentarlo.", ""},
      {"spool_report", R"({"printer":"Caja"})", 30s, "El sistema de impresión no contestó en 30 s.",
       ""},
      {"ticket_probe", R"({"printer":"Caja"})", 195s,
       "La prueba de ticket no terminó en 195 s. Vuelve a intentarlo.", ""},
      {"firewall_status", "{}", 75s, "El firewall del sistema no contestó en 75 s.", ""},
      {"firewall_allow", "{}", 655s, "El firewall del sistema no contestó en 655 s.",
       "WARN Firewall del sistema: El firewall del sistema no contestó en 655 s."},
  };
  for (const HangCase& c : cases) {
    SCOPED_TRACE(c.command);
    Gate gate;
    CommandWorld w;
    // Declared after gate and w, so it is destroyed first: the gate opens and frees any body still
    // blocked before the world and the gate go away.
    const OpenAtEnd release(gate);
    hang_every_body(w.services.bodies, gate);
    auto answer = w.call(c.command, c.payload);
    // Virtual time is moved only once the body is inside, so the call has started before the clock
    // moves.
    ASSERT_TRUE(gate.wait_entered(1));
    // Just short of the limit nothing is answered yet.
    w.clock.advance(c.limit - 1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(answer->answered());
    // The last millisecond reaches the limit exactly, and the time-out answer must follow.
    w.clock.advance(1ms);
    ASSERT_TRUE(answer->wait());
    std::string expected = c.answer;
    if (const auto at = expected.find("FOLIO"); at != std::string::npos) {
      ASSERT_TRUE(w.incidents().size() == 1u);
      expected.replace(at, 5, w.incidents()[0].folio);
    }
    EXPECT_EQ(answer->failure(), expected);
    if (!c.line.empty()) {
      EXPECT_EQ(w.log_texts().back(), c.line);
    }
    // The limit in whole seconds: 45000 ms / 1000 gives "sin terminar tras 45 s"; the line must
    // appear exactly once.
    const std::string hung = "WARN Tarea 1 (" + c.command + ") sin terminar tras " +
                             std::to_string(c.limit.count() / 1000) + " s";
    EXPECT_EQ(std::ranges::count(w.log_texts(), hung), 1);

    // The body ends later: its outcome is dropped, its thread comes back.
    w.clock.advance(5s);
    gate.open();
    // Polled because the hung body finishes on its own thread after the gate opens.
    ASSERT_TRUE(testing::CommandWorld::eventually([&] {
      return w.log_texts().back() ==
             "INFO Tarea 1 (" + c.command + ") terminó 5 s después de su límite";
    }));
    // The late outcome is dropped: the caller still got only the time-out answer.
    EXPECT_EQ(answer->count(), 1);
  }
}

// A body that ends on the longest wait it knows of (its tool's, spooler's or backend's own time
// limit, the elevated helper's whole run) is answered with its own outcome, never the time-out.
TEST(BackgroundTimeOut, ABodyEndingOnItsOwnLongestWaitIsAnsweredWithItsOutcome) {
  using namespace background_waits;
  // Each command is run with its body sleeping exactly its longest known wait from
  // background_waits; firewall_allow has two rows, one per wait.
  const struct {
    std::string command;
    std::string payload;
    std::chrono::milliseconds wait;
  } cases[] = {
      {"diagnose_program", R"({"program":"sicar"})", kDiagnoseProgram},
      {"print_test", R"({"printer":"Caja"})", kTestTicketLimit},
      {"link_connect", R"({"code":"ABC123"})", kLinkConnect},
      {"list_printers", "{}", kPrinterListLimit},
      {"link_disconnect", "{}", kUnlinkTimeLimit},
      {"save_capture", "{}", kScreenWork},
      {"calibrate", "{}", kScreenWork},
      {"spool_report", R"({"printer":"Caja"})", kSpoolReportLimit},
      {"ticket_probe", R"({"printer":"Caja"})", kTicketProbe},
      {"firewall_status", "{}", firewall_status()},
      // The user answers the administrator prompt at the last moment.
      {"firewall_allow", "{}", FirewallOptions{}.allow_limit},
      {"firewall_allow", "{}", background_waits::firewall_allow()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " after " + std::to_string(c.wait.count()) + " ms");
    CommandWorld w;
    BackgroundBodies& b = w.services.bodies;
    // Sleeps on the virtual clock, so the body ends only when the test advances time by c.wait.
    const auto wait = [&w, &c] { w.clock.sleep_for(c.wait); };
    b.diagnose_program = [&](const std::string&) {
      wait();
      return DiagnosisReport{};
    };
    b.print_test = [&](const std::string&) -> std::expected<void, std::string> {
      wait();
      return {};
    };
    b.link_connect = [&](const std::string&,
                         std::shared_ptr<LiveShared>) -> std::expected<LinkStatus, std::string> {
      wait();
      return LinkStatus{};
    };
    b.list_printers = [&] {
      wait();
      return std::vector<PrinterInfo>{};
    };
    b.link_disconnect = [&](std::shared_ptr<LiveShared>) { wait(); };
    b.save_capture = [&](const std::optional<std::string>&,
                         std::shared_ptr<LiveShared>) -> std::expected<std::string, std::string> {
      wait();
      return "x.png";
    };
    b.calibrate = [&](const std::optional<std::string>&,
                      std::shared_ptr<LiveShared>) -> std::expected<JsonValue, std::string> {
      wait();
      return JsonValue::object();
    };
    b.spool_report = [&](const std::string&) {
      wait();
      return SpoolReport{};
    };
    b.ticket_probe = [&](const std::string&, bool) -> std::expected<SpoolJob, std::string> {
      wait();
      return SpoolJob{};
    };
    b.firewall_status = [&] {
      wait();
      return true;
    };
    b.firewall_allow = [&]() -> std::expected<void, std::string> {
      wait();
      return {};
    };
    // Two sleepers are expected before time moves: the body's own wait and the call's time limit.
    auto answer = w.call(c.command, c.payload);
    // The body's wait and the call's limit.
    ASSERT_TRUE(w.clock.wait_for_sleepers(2)) << "the body never started";
    // Up to just before the body ends: a limit that short would have answered by now.
    w.clock.advance(c.wait - 1ms);
    // If a limit were at or below c.wait - 1ms its time-out would have fired during this sleep,
    // and the answer would fail below.
    std::this_thread::sleep_for(20ms);
    // The last millisecond wakes the body, which then returns its own outcome.
    w.clock.advance(1ms);
    ASSERT_TRUE(answer->wait(5s)) << "no answer once the body ended";
    // ok means the body's result won; a time-out would be a failure.
    EXPECT_TRUE(answer->ok) << answer->text;
  }
}

// The default services: two hung bodies of a command at most, 64 background calls at once.
TEST(BackgroundTimeOut, HungBodiesHoldAtMostTwoThreadsPerCommand) {
  // One command's hung bodies hold at most two threads; past that its calls are refused at once,
  // while other commands still run.
  Gate gate;
  CommandWorld w;
  const OpenAtEnd release(gate);
  hang_every_body(w.services.bodies, gate);
  // Each list_printers call hangs, is answered at 30 s, and its body stays blocked at the gate.
  for (int i = 1; i <= 2; ++i) {
    auto answer = w.call("list_printers");
    // The count rises to i because the earlier hung body is still inside.
    ASSERT_TRUE(gate.wait_entered(i)) << "body " << i << " never started";
    w.clock.advance(30s);
    ASSERT_TRUE(answer->wait(5s)) << "no time-out answer for body " << i;
    EXPECT_EQ(answer->failure(), "El sistema de impresión no contestó en 30 s.");
  }
  // Two are stuck: further calls are answered at once and start no third body.
  for (int i = 0; i < 5; ++i) {
    // A third hung list_printers is refused with this command's own message, and no body starts.
    auto refused = w.call("list_printers");
    ASSERT_TRUE(refused->wait(5s)) << "call " << i << " past two hung bodies was not refused";
    EXPECT_EQ(refused->failure(),
              "La búsqueda de impresoras anterior todavía no termina; espera un momento y vuelve "
              "a intentarlo.");
  }
  // Still two: none of the five refused calls reached the gate.
  EXPECT_EQ(gate.entered(), 2);
  // A refusal is answered before its thread is back in the pool: count once they are back.
  EXPECT_TRUE(testing::CommandWorld::eventually([&] {
    // The threads left are the two hung bodies plus at most the pool's idle ones; polled because a
    // refused call's thread returns after its answer.
    return w.commands().background_threads() <= 2u + w.services.idle_threads;
  })) << w.commands().background_threads();
  // Another command is not held back by them.
  auto other = w.call("firewall_status");
  ASSERT_TRUE(gate.wait_entered(3)) << "another command's body never started";
  gate.open();
  ASSERT_TRUE(other->wait(5s)) << "the other command was not answered";
  EXPECT_EQ(other->text, "true");
  // Once the hung bodies have ended the command runs again.
  EXPECT_TRUE(testing::CommandWorld::eventually(
      [&] {
        // Retried for up to 10 s until the freed bodies have ended and a new list_printers call
        // succeeds.
        auto again = w.call("list_printers");
        return again->wait(5s) && again->ok;
      },
      10s))
      << "the command never ran again";
}

// With task_cap 3, three hung calls fill the cap and a fourth is refused with the general message.
TEST(BackgroundTimeOut, BeyondTheTaskCapCallsAreRefusedAtOnce) {
  Gate gate;
  CommandWorld w;
  w.services.task_cap = 3;
  const OpenAtEnd release(gate);
  hang_every_body(w.services.bodies, gate);
  std::vector<std::shared_ptr<testing::Answer>> running;
  // All three get a printer payload; firewall_status and list_printers bodies take no printer.
  for (const char* command : {"firewall_status", "list_printers", "spool_report"}) {
    running.push_back(w.call(command, R"({"printer":"Caja"})"));
  }
  ASSERT_TRUE(gate.wait_entered(3));
  auto refused = w.call("save_capture");
  // Checked without waiting: the refusal comes back at once.
  ASSERT_TRUE(refused->answered()) << "answered at once";
  EXPECT_EQ(refused->failure(),
            "Hay demasiadas tareas en curso; espera un momento y vuelve a intentarlo.");
  gate.open();
  for (auto& a : running) ASSERT_TRUE(a->wait());
  // Still three: the refused save_capture never started a body.
  EXPECT_EQ(gate.entered(), 3);
}

// The default services: 64 calls in progress at once, the 65th refused; and hung bodies of one
// command (two at most) count among them until they end.
TEST(BackgroundTimeOut, TheDefaultCapIsSixtyFourCallsAndTwoHungBodiesPerCommand) {
  // Two print_test bodies hung past their limit still count toward the 64, and a third print_test
  // is refused by the per-command bound before the cap matters.
  Gate gate;
  CommandWorld w;
  const OpenAtEnd release(gate);
  hang_every_body(w.services.bodies, gate);
  // Two hung test prints, past their limit.
  for (int i = 1; i <= 2; ++i) {
    auto answer = w.call("print_test", R"({"printer":"Caja"})");
    ASSERT_TRUE(gate.wait_entered(i)) << "test print " << i << " never started";
    w.clock.advance(45s);
    ASSERT_TRUE(answer->wait(5s)) << "no time-out answer for test print " << i;
  }
  // No clock move is needed: two hung print_test bodies already exist.
  auto third = w.call("print_test", R"({"printer":"Caja"})");
  ASSERT_TRUE(third->wait(5s)) << "a third test print was not refused";
  EXPECT_EQ(third->failure(),
            "La impresión de prueba anterior todavía no termina; espera un momento y vuelve a "
            "intentarlo.");
  // 62 more calls of other commands fill the 64.
  const char* const commands[] = {"list_printers", "spool_report", "firewall_status",
                                  "save_capture",  "calibrate",    "ticket_probe"};
  std::vector<std::shared_ptr<testing::Answer>> running;
  for (int i = 0; i < 62; ++i) {
    // i % 6 cycles the six commands: 62 = 10 * 6 + 2, so list_printers and spool_report get 11
    // calls and the others 10; with the two hung prints, 64 bodies reach the gate.
    running.push_back(w.call(commands[i % std::size(commands)], R"({"printer":"Caja"})"));
  }
  // 64 is the default cap, so the next call is the 65th.
  ASSERT_TRUE(gate.wait_entered(64)) << "only " << gate.entered() << " bodies started";
  auto refused = w.call("firewall_status");
  ASSERT_TRUE(refused->wait(5s)) << "the 65th call was not refused";
  EXPECT_EQ(refused->failure(),
            "Hay demasiadas tareas en curso; espera un momento y vuelve a intentarlo.");
  // The clock does not move after these calls start, so none has reached its limit or been
  // answered.
  for (auto& a : running) EXPECT_FALSE(a->answered());
  gate.open();
  for (auto& a : running) ASSERT_TRUE(a->wait());
  // Neither the refused third print_test nor the 65th call started a body.
  EXPECT_EQ(gate.entered(), 64);
}

// Answers come back as bodies finish, not in call order.
TEST(BackgroundOrder, TheOneThatFinishesFirstIsAnsweredFirst) {
  Gate gate;
  CommandWorld w;
  const OpenAtEnd release(gate);
  w.services.bodies.spool_report = [&](const std::string&) {
    gate.pass();
    return SpoolReport{};
  };
  // No gate: firewall_status answers at once while spool_report is still blocked.
  w.services.bodies.firewall_status = [] { return true; };
  auto slow = w.call("spool_report", R"({"printer":"Caja"})");
  auto quick = w.call("firewall_status");
  ASSERT_TRUE(quick->wait());
  EXPECT_FALSE(slow->answered());
  gate.open();
  ASSERT_TRUE(slow->wait());
}

// Ending background work lets the running call finish with its own answer; a call made after the
// end is cancelled.
TEST(BackgroundEnd, CallsAfterTheEndAreCancelledAndRunningOnesFinish) {
  Gate gate;
  CommandWorld w;
  const OpenAtEnd release(gate);
  w.services.bodies.firewall_status = [&] {
    gate.pass();
    return true;
  };
  auto running = w.call("firewall_status");
  ASSERT_TRUE(gate.wait_entered(1));
  // Run on its own thread, since the test expects the running body to be answered by the time the
  // end returns.
  std::thread ender([&] { w.commands().end_background_work(); });
  // Gives the ending a chance to begin while the body is still blocked.
  std::this_thread::sleep_for(20ms);
  gate.open();
  ender.join();
  // After join the running call is already answered with its body's true.
  ASSERT_TRUE(running->answered());
  EXPECT_EQ(running->text, "true");
  auto late = w.call("firewall_status");
  ASSERT_TRUE(late->answered());
  // The late call is task 2 and is answered at once as cancelled, without running its body.
  EXPECT_EQ(late->failure(), "task 2 was cancelled");
}

}  // namespace
}  // namespace mercavo
