// The setup diagnosis on scripted services: finding the program, the two reading probes, the
// window-state advice and the Java step.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "diagnose/program_diagnosis.hpp"
#include "diagnosis_fixture.hpp"

namespace mercavo {
namespace {

using platform::FakeCaptureScript;
using platform::FakeUiaElement;
using platform::FakeWindow;
using platform::WindowHandle;

constexpr std::string_view kNotRunning =
    "No encontramos el programa abierto. Ábrelo con una venta a medias y vuelve a revisar.";
constexpr std::string_view kNoWindow =
    "El programa está corriendo pero no vimos su ventana. Ábrelo en pantalla y vuelve a revisar.";
constexpr std::string_view kLeaveItOpen =
    "Deja SICAR abierto y visible con una venta a medias y vuelve a revisar.";

FakeWindow window(std::uint64_t id, std::string title, std::uint32_t pid) {
  FakeWindow w;
  w.handle = WindowHandle{id};
  w.title = std::move(title);
  w.pid = pid;
  w.frame = {100, 100, 800, 600};
  return w;
}

std::vector<FakeUiaElement> elements(const std::vector<std::string>& names) {
  std::vector<FakeUiaElement> out;
  for (const auto& n : names) out.push_back({true, n, std::nullopt});
  return out;
}

// OCR words, one per row.
std::vector<platform::OcrLine> ocr_rows(int rows) {
  std::vector<platform::OcrLine> lines;
  for (int i = 0; i < rows; ++i) {
    lines.push_back(
        {{{fmt::format("renglon{}", i), 10.0f, 40.0f * static_cast<float>(i), 80.0f, 20.0f}}});
  }
  return lines;
}

struct Diagnosis : ::testing::Test {
  testing::DiagnosisFakes f;
  DiagnosisReport run(std::string_view program) {
    DiagnosisServices s = f.services();
    return run_program_diagnosis(s, program);
  }
};

TEST_F(Diagnosis, ProgramNotRunning) {
  f.desktop.set_windows({window(1, "Mercavo Connector", 50), window(2, "Terminal", 51)});
  f.processes.set_processes({{50, "mercavo-connector"}, {51, "xterm"}});
  const DiagnosisReport r = run("sicar");
  EXPECT_EQ(r.program, "sicar");
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(r.process);
  EXPECT_FALSE(r.window_title);
  EXPECT_FALSE(r.is_java);
  EXPECT_EQ(r.window_read.note, kNotRunning);
  EXPECT_EQ(r.ocr.note, kNotRunning);
  EXPECT_TRUE(r.capture.attempts.empty());
  EXPECT_FALSE(r.capture.method);
  EXPECT_FALSE(r.java);
  EXPECT_EQ(r.advice, std::vector<std::string>{std::string(kLeaveItOpen)});
  EXPECT_EQ(r.windows, std::vector<std::string>{"Terminal"});
  EXPECT_EQ(r.display.note, "No hay puertos COM: no parece haber un visor de cliente conectado.");
}

TEST_F(Diagnosis, ProcessRunningWithoutAWindow) {
  f.processes.set_processes({{7, "bash"}, {9, "SICAR-Server"}});
  const DiagnosisReport r = run("sicar");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.process, "SICAR-Server");
  EXPECT_FALSE(r.window_title);
  EXPECT_EQ(r.window_read.note, kNoWindow);
  EXPECT_EQ(r.ocr.note, kNoWindow);
  EXPECT_EQ(r.advice, std::vector<std::string>{std::string(kLeaveItOpen)});
}

TEST_F(Diagnosis, WhichWindowEachKeyFinds) {
  f.desktop.set_windows({window(1, "Editor", 10), window(2, "PUNTO de venta", 11),
                         window(3, "Caja", 12), window(4, "Ventas", 13)});
  f.processes.set_processes({{10, "gedit"}, {11, "pos"}, {12, "Eleventa.exe"}, {13, "pdv"}});
  struct Case {
    std::string key;
    std::optional<std::string> title;
    std::optional<std::string> process;
  };
  const std::vector<Case> cases{
      {"title:Punto", "PUNTO de venta", "pos"},  // title, any case
      {"title:", "Editor", "gedit"},             // the empty pattern matches the first window
      {"eleventa", "Caja", "Eleventa.exe"},      // by the owner's executable name
      {"abarrotes", "Ventas", "pdv"},            // second pattern of the program
      {"foo", std::nullopt, std::nullopt},       // no patterns: nothing
      {"SICAR", std::nullopt, std::nullopt},     // keys are case-sensitive
  };
  for (const auto& c : cases) {
    const DiagnosisReport r = run(c.key);
    EXPECT_EQ(r.window_title, c.title) << c.key;
    EXPECT_EQ(r.process, c.process) << c.key;
    EXPECT_EQ(r.found, c.title.has_value()) << c.key;
  }
}

TEST_F(Diagnosis, AWindowWhoseProcessIsNotListedHasAnEmptyProcessName) {
  f.desktop.set_windows({window(1, "SICAR Punto de Venta", 99)});
  const DiagnosisReport r = run("sicar");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.process, "");
  EXPECT_FALSE(r.is_java);
  EXPECT_FALSE(r.java);
}

TEST_F(Diagnosis, WindowListSkipsTheConnectorAndStopsAtForty) {
  std::vector<FakeWindow> windows;
  for (int i = 0; i < 45; ++i) {
    windows.push_back(
        window(100 + i, i % 10 == 0 ? "Mercavo Connector" : fmt::format("W{}", i), 1));
  }
  f.desktop.set_windows(windows);
  const DiagnosisReport r = run("foo");
  ASSERT_EQ(r.windows.size(), 40u);
  EXPECT_EQ(r.windows.front(), "W1");
  EXPECT_EQ(r.windows.back(), "W44");  // 45 windows less the 5 of the connector
}

TEST_F(Diagnosis, AutomationProbeCountsDistinctTextsAndThoseWithDigits) {
  f.desktop.set_windows({window(1, "SICAR", 5)});
  f.processes.set_processes({{5, "sicar"}});
  struct Case {
    std::vector<std::string> names;
    bool available;
    std::string note;
    std::size_t sample;
  };
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i)
    thirty.push_back(i < 2 ? fmt::format("${}.00", i)
                           : fmt::format("t{}", static_cast<char>('a' + i % 26)) +
                                 std::string(static_cast<std::size_t>(i / 26 + 1), 'x'));
  std::vector<std::string> repeated{"  Total  ", "12.50", "12.50", "12.50",  "Leche", "Pan 2",
                                    "",          "Huevo", "Arroz", "Frijol", "Café 3"};
  const std::vector<Case> cases{
      {thirty, false, "Se leyeron 30 textos de la ventana (2 con números).", 25},
      {{"a", "b", "1", "2", "3", "4", "5"},
       false,
       "El sistema casi no ve el texto de la ventana.",
       7},
      {repeated, true, "Se leyeron 8 textos de la ventana (3 con números).", 8},
  };
  for (const auto& c : cases) {
    f.automation.set_elements(elements(c.names));
    const DiagnosisReport r = run("sicar");
    EXPECT_EQ(r.window_read.available, c.available) << c.note;
    EXPECT_EQ(r.window_read.note, c.note);
    EXPECT_EQ(r.window_read.sample.size(), c.sample) << c.note;
  }
  f.automation.set_elements(elements(repeated));
  EXPECT_EQ(run("sicar").window_read.sample.front(), "Total");

  f.automation.fail_setup("UI Automation no está disponible en este sistema.  ");
  const DiagnosisReport failed = run("sicar");
  EXPECT_EQ(failed.window_read.note,
            "No se pudo leer la ventana: UI Automation no está disponible en este sistema.");
  EXPECT_FALSE(failed.window_read.available);
}

TEST_F(Diagnosis, CaptureAndOcrProbe) {
  f.desktop.set_windows({window(1, "SICAR", 5)});
  f.processes.set_processes({{5, "sicar"}});

  f.recognizer.push(ocr_rows(2));
  DiagnosisReport r = run("sicar");
  EXPECT_EQ(r.capture.method, "printwindow");
  EXPECT_EQ(r.ocr.note, "Captura con printwindow (800×600); el OCR leyó 2 renglones.");
  EXPECT_FALSE(r.ocr.available);
  EXPECT_EQ(r.ocr.sample, (std::vector<std::string>{"renglon0", "renglon1"}));
  EXPECT_EQ(r.advice, std::vector<std::string>{std::string(kLeaveItOpen)});

  f.recognizer.push(ocr_rows(45));
  r = run("sicar");
  EXPECT_TRUE(r.ocr.available);
  EXPECT_EQ(r.ocr.sample.size(), 40u);
  EXPECT_TRUE(r.advice.empty());

  f.recognizer.push(std::string("El OCR (Tesseract) no está instalado para el idioma del equipo."));
  r = run("sicar");
  EXPECT_EQ(r.ocr.note,
            "Se capturó la ventana pero el OCR falló: El OCR (Tesseract) no está instalado para el "
            "idioma del equipo.");

  f.desktop.script_capture("printwindow", FakeCaptureScript::failing("sin composición"));
  f.desktop.script_capture("screen", FakeCaptureScript::failing("fuera de pantalla"));
  f.desktop.script_capture("wgc", FakeCaptureScript::failing("no disponible"));
  r = run("sicar");
  ASSERT_FALSE(r.capture.method);
  ASSERT_EQ(r.capture.attempts.size(), 3u);
  EXPECT_EQ(r.ocr.note,
            std::string("No se pudo capturar la ventana: printwindow: PrintWindow falló: sin "
                        "composición · screen: BitBlt falló: fuera de pantalla · wgc: no "
                        "disponible"));
}

TEST_F(Diagnosis, WindowStateAdvice) {
  FakeWindow pos = window(2, "SICAR", 5);
  f.processes.set_processes({{5, "sicar"}, {6, "xterm"}});
  f.recognizer.set_default(ocr_rows(5));

  // Covered: the window over the middle of the POS window is named.
  FakeWindow over = window(1, "Calculadora", 6);
  over.frame = {300, 300, 400, 300};
  f.desktop.set_windows({over, pos});
  DiagnosisReport r = run("sicar");
  EXPECT_GT(r.capture.covered_points, 0u);
  EXPECT_EQ(r.advice,
            std::vector<std::string>{
                "Hay otra ventana encima del programa (Calculadora). Deja SICAR abierto y "
                "visible con una venta a medias y vuelve a revisar."});

  // Minimised: only the minimised advice, whatever covers it.
  pos.minimized = true;
  f.desktop.set_windows({over, pos});
  r = run("sicar");
  EXPECT_TRUE(r.capture.minimized);
  ASSERT_FALSE(r.advice.empty());
  EXPECT_EQ(r.advice.front(),
            "La ventana del programa está minimizada. Deja SICAR abierto y visible con una venta a "
            "medias y vuelve a revisar.");
  EXPECT_EQ(r.advice.size(), 1u);
}

TEST_F(Diagnosis, JavaProgramGetsTheCheckAndItsRecommendationOnlyWhenNeeded) {
  f.desktop.set_windows({window(1, "SICAR", 5)});
  f.processes.set_processes({{5, "javaw.exe"}});
  f.processes.set_image_path(5, std::string("/opt/sicar/jre/bin/javaw.exe"));
  f.recognizer.set_default(ocr_rows(5));

  DiagnosisReport r = run("sicar");
  EXPECT_TRUE(r.is_java);
  ASSERT_TRUE(r.java);
  EXPECT_EQ(r.java->pid, 5u);
  EXPECT_EQ(
      r.window_read.note,
      "El sistema casi no ve el texto de la ventana (programa en Java sin Java Access Bridge).");
  EXPECT_EQ(r.advice, std::vector<std::string>{r.java->recommendation});
  EXPECT_TRUE(r.java->recommendation.starts_with("Este Java no trae jabswitch.exe"));

  // The automation text is enough: the recommendation is not added.
  f.automation.set_elements(elements({"Cant", "Descripción", "Precio", "Importe", "1", "Leche",
                                      "$25.00", "$25.00 ", "Total $25.00"}));
  r = run("sicar");
  EXPECT_TRUE(r.window_read.available);
  ASSERT_TRUE(r.java);
  EXPECT_TRUE(r.advice.empty());
}

}  // namespace
}  // namespace mercavo
