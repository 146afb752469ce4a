// The program itself in its --diagnose and --print-test modes: the diagnosis of the simulated
// POS window run from a Java runtime folder, and of no POS at all, under a private X server; the
// test ticket through a private cupsd, and the incident of a missing printer delivered to the
// loopback backend.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "spool/test_ticket.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Sets an environment variable for the programs a test starts, and puts the old value back.
class ScopedEnv {
 public:
  // The old value is read before setenv overwrites it. It is kept only when the variable existed,
  // so the destructor can tell restoring from unsetting.
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  // A variable that was absent is removed again. One that held any value, even an empty one, gets
  // that value back.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Every object, at every depth, lists its members in ascending byte order.
bool keys_sorted(const Json& value) {
  // Arrays pass when every element passes. Scalars have no members and always pass.
  if (value.is_array()) return std::ranges::all_of(value, keys_sorted);
  if (!value.is_object()) return true;
  std::string previous;
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    // The comparison is strict, so a repeated key also fails. Json is ordered_json, which keeps
    // members in the order they appear in the text, so this checks the program's own output order.
    if (!first && !(previous < key)) return false;
    previous = key;
    first = false;
    if (!keys_sorted(member)) return false;
  }
  return true;
}

// Returns keys in the order the output lists them, because Json is ordered.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, member] : object.items()) out.push_back(key);
  return out;
}

// Creates any missing parent folders first. Binary mode writes the text byte for byte.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class DiagnoseModeOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    cupsd_ = &test::PrivateCupsd::shared();  // never the machine's printers
    // Each test gets its own X server. A failed start stops the test with the reason.
    auto server = test::Xvfb::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
  }
  // Runs the built program with --diagnose and the given arguments on the private display. It
  // reads everything it prints within 120 s and parses it without exceptions, so malformed output
  // shows up as a discarded value with the text in the failure message.
  Json diagnose(const std::vector<std::string>& args) {
    std::vector<std::string> argv{MERCAVO_CONNECTOR_EXE, "--diagnose"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto program = test::ChildProcess::start(argv, server_->display());
    EXPECT_TRUE(program.has_value()) << program.error();
    // When the program cannot start, a null Json is returned. Callers' checks then fail on its
    // contents.
    if (!program) return {};
    const std::string out = (*program)->read_rest(120s);
    Json parsed = Json::parse(out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << out;
    // The output must end with the closing brace and a single newline.
    EXPECT_TRUE(out.ends_with("}\n")) << out;
    return parsed;
  }

  test::PrivateCupsd* cupsd_ = nullptr;
  std::unique_ptr<test::Xvfb> server_;
  test::ScratchFolder scratch_;
};

TEST_F(DiagnoseModeOnX, JavaPosWindowWithItsRuntimeFolder) {
  // A Java runtime folder whose launcher runs the simulated POS window.
  const fs::path home = scratch_ / "SICAR" / "jre";
  const fs::path launcher = home / "bin" / "java";
  fs::create_directories(launcher.parent_path());
  // The fake POS program is copied in as bin/java, so the process name the diagnosis reports is
  // "java".
  fs::copy_file(test::fake_pos_program(), launcher);
  // The version in this release file is what the report must give as the Java version, with the
  // release file named as its source.
  write_file(home / "release", "IMPLEMENTOR=\"Prueba\"\nJAVA_VERSION=\"17.0.9\"\n");
  // Empty files are enough here: the report only gives their paths.
  write_file(home / "bin" / "jabswitch", "");
  write_file(home / "bin" / "WindowsAccessBridge-64.dll", "");
  // This properties line is what the report's "enabled" true is checked against.
  write_file(home / "lib" / "accessibility.properties",
             "assistive_technologies=com.sun.java.accessibility.AccessBridge\n");
  // Profile, system and data folders point into scratch_. The ScopedEnv destructors restore the
  // old values at the end of the test, in reverse order.
  ScopedEnv profile("USERPROFILE", (scratch_ / "perfil").string());
  ScopedEnv windows("SystemRoot", (scratch_ / "windows").string());
  ScopedEnv data("APPDATA", (scratch_ / "datos").string());
  test::LoopbackPrinter printer;
  // The queue sends to the loopback printer, so its port in the report must equal the printer's
  // device URI.
  cupsd_->add_raw_queue("diagnostico_POS-80", printer.device_uri());

  const test::FakeSale sale = test::sample_sale();
  auto pos = test::FakePosWindow::start(*server_, scratch_ / "venta.json", sale, {}, launcher);
  ASSERT_TRUE(pos.has_value()) << pos.error();

  const Json out = diagnose({"sicar"});
  ASSERT_TRUE(out.is_object());
  // The top level holds exactly these two members, in this order.
  EXPECT_EQ(keys_of(out), (std::vector<std::string>{"printers", "program"}));
  EXPECT_TRUE(keys_sorted(out));

  const Json& printers = out["printers"];
  // The queue is found by name because the shared cupsd can hold queues added by other tests.
  const auto mine = std::ranges::find_if(
      printers, [](const Json& p) { return p["name"] == "diagnostico_POS-80"; });
  ASSERT_NE(mine, printers.end()) << printers.dump();
  EXPECT_EQ(keys_of(*mine), (std::vector<std::string>{"driver", "is_default", "is_virtual", "name",
                                                      "offline", "port", "ticket_like"}));
  EXPECT_EQ((*mine)["ticket_like"], true);
  EXPECT_EQ((*mine)["port"], printer.device_uri());

  const Json& report = out["program"];
  EXPECT_EQ(keys_of(report),
            (std::vector<std::string>{"advice", "capture", "com_ports", "com_status", "display",
                                      "found", "is_java", "java", "ocr", "process", "program",
                                      "window_read", "window_title", "windows"}));
  EXPECT_EQ(report["program"], "sicar");
  EXPECT_EQ(report["found"], true);
  EXPECT_EQ(report["process"], "java");
  EXPECT_EQ(report["window_title"], sale.title);
  EXPECT_EQ(report["is_java"], true);
  EXPECT_EQ(report["capture"]["method"], "printwindow");
  EXPECT_EQ(report["ocr"]["available"], true) << report["ocr"].dump();
  EXPECT_TRUE(report["ocr"]["note"].get<std::string>().starts_with("Captura con printwindow ("));
  EXPECT_TRUE(
      report["window_read"]["note"].get<std::string>().starts_with("No se pudo leer la ventana: "));
  EXPECT_NE(std::ranges::find(report["windows"], Json(sale.title)), report["windows"].end());

  const Json& java = report["java"];
  ASSERT_TRUE(java.is_object()) << report.dump();
  // Expected paths are canonical, with symbolic links resolved, because the report gives the
  // runtime's resolved paths.
  const fs::path real_home = fs::canonical(home);
  EXPECT_EQ(java["pid"], pos.value()->pid());
  EXPECT_EQ(java["exe"], (real_home / "bin" / "java").string());
  // The expected value is the test build's own pointer width, for example 64 on a 64-bit build.
  EXPECT_EQ(java["bits"], sizeof(void*) * 8);
  EXPECT_EQ(java["java_home"], real_home.string());
  EXPECT_EQ(java["version"], "17.0.9");
  EXPECT_EQ(java["version_source"], "archivo release");
  EXPECT_EQ(java["jabswitch"], (real_home / "bin" / "jabswitch").string());
  EXPECT_EQ(java["bridge_dlls"],
            Json::array({(real_home / "bin" / "WindowsAccessBridge-64.dll").string()}));
  EXPECT_EQ(java["accessibility_properties"],
            (real_home / "lib" / "accessibility.properties").string());
  EXPECT_EQ(java["enabled"], true);
  EXPECT_EQ(java["errors"], Json::array());
  // The bridge is on and the capture reads the sale: nothing to advise.
  EXPECT_EQ(report["advice"], Json::array()) << report["advice"].dump();
}

// No POS window is started. The extra "--read" after the program key leaves the key as given.
TEST_F(DiagnoseModeOnX, NoPosRunning) {
  ScopedEnv data("APPDATA", (scratch_ / "datos").string());
  const Json out = diagnose({"eleventa", "--read"});
  const Json& report = out["program"];
  EXPECT_EQ(report["program"], "eleventa");
  EXPECT_EQ(report["found"], false);
  EXPECT_TRUE(report["process"].is_null());
  EXPECT_TRUE(report["window_title"].is_null());
  EXPECT_TRUE(report["java"].is_null());
  // With nothing found, no capture is attempted.
  EXPECT_EQ(report["capture"]["attempts"], Json::array());
  const std::string not_found =
      "No encontramos el programa abierto. Ábrelo con una venta a medias y vuelve a revisar.";
  EXPECT_EQ(report["ocr"]["note"], not_found);
  EXPECT_EQ(report["window_read"]["note"], not_found);
  EXPECT_EQ(
      report["advice"],
      Json::array({"Deja SICAR abierto y visible con una venta a medias y vuelve a revisar."}));
  // The machine's own serial ports, whatever they are, are probed all the same.
  const std::string display = report["display"]["note"];
  // The expected note depends on whether this machine has serial ports at all.
  if (report["com_ports"].empty()) {
    EXPECT_EQ(display, "No hay puertos COM: no parece haber un visor de cliente conectado.");
  } else {
    EXPECT_TRUE(display.starts_with("Hay puertos COM (")) << display;
    // There is one status entry per port listed.
    EXPECT_EQ(report["com_status"].size(), report["com_ports"].size());
  }
}

class PrintTestModeProcess : public ::testing::Test {
 protected:
  void SetUp() override { cupsd_ = &test::PrivateCupsd::shared(); }
  test::PrivateCupsd* cupsd_ = nullptr;
  test::ScratchFolder scratch_;
};

TEST_F(PrintTestModeProcess, TheTicketReachesThePrinter) {
  ScopedEnv data("APPDATA", (scratch_ / "datos").string());
  // An empty backend URL is set for this run.
  ScopedEnv url("MERCAVO_BACKEND_URL", "");
  test::LoopbackPrinter printer;
  cupsd_->add_raw_queue("caja_prueba", printer.device_uri());
  auto program =
      test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--print-test", "caja_prueba"}, {});
  ASSERT_TRUE(program.has_value()) << program.error();
  // Standard output must be exactly this one line.
  EXPECT_EQ((*program)->read_rest(120s), "Ticket de prueba enviado a caja_prueba\n");
  // The printer must receive exactly the test ticket's bytes within 10 s.
  EXPECT_EQ(printer.next_job(10s), std::string(kTestTicketBytes));
}

TEST_F(PrintTestModeProcess, AMissingPrinterFilesTheIncidentAndItReachesTheBackend) {
  testing::BackendServer backend;
  ScopedEnv data("APPDATA", (scratch_ / "datos").string());
  ScopedEnv url("MERCAVO_BACKEND_URL", backend.base_url());
  ScopedEnv key("MERCAVO_BACKEND_KEY", "clave-publica");
  auto program =
      test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--print-test", "no_existe_cola"}, {});
  ASSERT_TRUE(program.has_value()) << program.error();
  // Expects two lines: the printing failure, then the incident being filed.
  const auto failed = (*program)->read_line(20s);
  const auto filed = (*program)->read_line(5s);
  ASSERT_TRUE(failed && filed);
  EXPECT_TRUE(failed->starts_with("Falló: OpenPrinter: ")) << *failed;
  EXPECT_TRUE(failed->ends_with(" (HRESULT 0x80070709)")) << *failed;
  ASSERT_TRUE(filed->starts_with("Incidencia R-")) << *filed;
  // "Incidencia " is 11 characters long, so this takes the six characters from the "R-" on. The
  // next check rebuilds the whole line from them, so a folio of any other length fails there.
  const std::string folio = filed->substr(11, 6);
  EXPECT_EQ(*filed, "Incidencia " + folio + " (x1) · mandando a Mercavo…");
  EXPECT_EQ((*program)->read_line(20s), "Llegó a Mercavo: " + folio);
  // No further line arrives within 10 s after the confirmation.
  EXPECT_EQ((*program)->read_line(10s), std::nullopt);

  // The incident reaches the backend with its code, the same folio, a title and the printer's name
  // as context.
  const auto reports = backend.requests("connector_report_incident");
  ASSERT_FALSE(reports.empty());
  const auto body = nlohmann::json::parse(reports.front().body);
  EXPECT_EQ(body["p_code"], "PRINTER_TEST_FAILED");
  EXPECT_EQ(body["p_folio"], folio);
  EXPECT_EQ(body["p_title"], "No se pudo imprimir el ticket de prueba");
  EXPECT_EQ(body["p_context"]["Impresora"], "no_existe_cola");
}

}  // namespace
}  // namespace mercavo
