/*
 * Diagnoses how well the named program can be read. It finds the program's window or process,
 * probes the serial ports, reads the window through UI automation and through screen capture with
 * OCR, checks the Java Access Bridge for Java processes and collects advice. run_program_diagnosis
 * drives these steps in a fixed order. Each probe fills part of the report and keeps its samples
 * within the caps defined here. The report is returned in every case, with notes in place of data
 * for steps that could not run.
 */
#include "diagnose/program_diagnosis.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/text.hpp"
#include "capture/ocr_reader.hpp"
#include "capture/pos_window_finding.hpp"
#include "capture/rows.hpp"
#include "capture/window_capture.hpp"
#include "diagnose/java_check.hpp"
#include "diagnose/serial_probe.hpp"
#include "java/processes.hpp"

namespace mercavo {
namespace {

// Caps on what the report carries: window titles listed, automation elements inspected, distinct
// texts kept and OCR rows kept.
constexpr std::size_t kMaxWindows = 40;
constexpr std::size_t kMaxAutomationElements = 2000;
constexpr std::size_t kMaxTexts = 25;
constexpr std::size_t kMaxRows = 40;
constexpr std::string_view kLeaveItOpen =
    "Deja SICAR abierto y visible con una venta a medias y vuelve a revisar.";

std::vector<std::string> patterns_for(std::string_view program) {
  // A "title:" prefix turns the rest into a single lowercased pattern; otherwise
  // program_process_patterns supplies the patterns.
  if (program.starts_with("title:")) return {to_lower(program.substr(6))};
  return program_process_patterns(program);
}

// Substring match on the lowercased name. Patterns are used as given, so a pattern with uppercase
// letters never matches.
bool matches_any(std::string_view name, const std::vector<std::string>& patterns) {
  const std::string lower = to_lower(name);
  return std::ranges::any_of(
      patterns, [&](const std::string& p) { return lower.find(p) != std::string::npos; });
}

const ProcessEntry* process_with_pid(const std::vector<ProcessEntry>& processes,
                                     std::uint32_t pid) {
  const auto it = std::ranges::find(processes, pid, &ProcessEntry::pid);
  return it == processes.end() ? nullptr : &*it;
}

ProbeResult automation_probe(platform::UiAutomation& automation, platform::WindowHandle window,
                             bool is_java) {
  ProbeResult probe;
  auto elements = automation.descendants(window);
  // A failed read gives an unavailable probe whose note carries the trimmed error.
  if (!elements) {
    probe.note =
        fmt::format("No se pudo leer la ventana: {}", trim_white_space_end(elements.error()));
    return probe;
  }
  std::vector<std::string> texts;
  // At most 2000 elements are inspected, and missing elements, empty names and repeated names are
  // skipped.
  const std::size_t length = std::min((*elements)->length(), kMaxAutomationElements);
  for (std::size_t i = 0; i < length; ++i) {
    if (!(*elements)->has_element(i)) continue;
    const std::optional<std::string> name = (*elements)->name(i);
    std::string text(trim_white_space(to_valid_utf8(name.value_or(""))));
    if (text.empty() || std::ranges::find(texts, text) != texts.end()) continue;
    texts.push_back(std::move(text));
  }
  const std::size_t n = texts.size();
  const auto d = static_cast<std::size_t>(std::ranges::count_if(texts, has_ascii_digit));
  // Readable means at least 8 distinct texts, with at least 3 containing a digit. Example: 10
  // texts with 2 holding digits are not available, yet the note still reports 10 texts.
  probe.available = n >= 8 && d >= 3;
  if (n >= 8) {
    probe.note = fmt::format("Se leyeron {} textos de la ventana ({} con números).", n, d);
  } else if (is_java) {
    probe.note =
        "El sistema casi no ve el texto de la ventana (programa en Java sin Java Access Bridge).";
  } else {
    probe.note = "El sistema casi no ve el texto de la ventana.";
  }
  // The sample keeps the first 25 texts, cut after the counts above were taken.
  texts.resize(std::min(texts.size(), kMaxTexts));
  probe.sample = std::move(texts);
  return probe;
}

void capture_and_ocr_probe(DiagnosisServices& services, platform::WindowHandle window,
                           DiagnosisReport& report) {
  CaptureOutcome captured = capture_window(services.desktop, services.clock, window, std::nullopt);
  // The capture report is stored whether or not an image came back, so the minimized and covered
  // states can reach the advice.
  report.capture = captured.report;
  if (!captured.image) {
    std::vector<std::string> attempts;
    // Each attempt's method and error go into the note, so a failed capture shows why each method
    // failed.
    for (const auto& a : captured.report.attempts) {
      attempts.push_back(fmt::format("{}: {}", a.method, a.error.value_or("")));
    }
    report.ocr.note = fmt::format("No se pudo capturar la ventana: {}", fmt::join(attempts, " · "));
    return;
  }
  const auto words = ocr_image(services.recognizer, *captured.image);
  if (!words) {
    report.ocr.note = fmt::format("Se capturó la ventana pero el OCR falló: {}", words.error());
    return;
  }
  std::vector<std::string> rows = group_text_rows(*words);
  report.ocr.note = fmt::format("Captura con {} ({}×{}); el OCR leyó {} renglones.",
                                captured.report.method.value_or(""), captured.image->width,
                                captured.image->height, rows.size());
  // OCR counts as available from 3 text rows. The sample is cut to 40 rows after that count is
  // taken.
  report.ocr.available = rows.size() >= 3;
  rows.resize(std::min(rows.size(), kMaxRows));
  report.ocr.sample = std::move(rows);
}

}  // namespace

DiagnosisReport run_program_diagnosis(DiagnosisServices& services, std::string_view program) {
  DiagnosisReport report;
  report.program = std::string(program);
  const std::vector<std::string> patterns = patterns_for(program);
  const std::vector<ProcessEntry> processes = list_processes(services.processes);
  const std::vector<WindowEntry> windows = list_visible_windows(services.desktop);

  // Up to 40 titles are listed, skipping the program's own window, whichever window matches.
  for (const auto& w : windows) {
    if (report.windows.size() >= kMaxWindows) break;
    if (w.title != kOwnWindowTitle) report.windows.push_back(w.title);
  }

  const WindowEntry* window = nullptr;
  // The first visible window whose title or owner executable matches wins. A window whose owner is
  // not in the process list is matched by its title alone.
  for (const auto& w : windows) {
    const ProcessEntry* owner = process_with_pid(processes, w.pid);
    if (matches_any(w.title, patterns) ||
        matches_any(owner != nullptr ? owner->exe : "", patterns)) {
      window = &w;
      break;
    }
  }
  const ProcessEntry* process = nullptr;
  // The process list is searched only when no window matched, so found can be true with no window
  // to probe.
  if (window == nullptr) {
    const auto it = std::ranges::find_if(
        processes, [&](const ProcessEntry& p) { return matches_any(p.exe, patterns); });
    if (it != processes.end()) process = &*it;
  }

  if (window != nullptr) {
    const ProcessEntry* owner = process_with_pid(processes, window->pid);
    // The owner may be missing from the list, which leaves an empty process name that never counts
    // as Java.
    report.process = owner != nullptr ? owner->exe : "";
    report.window_title = window->title;
  } else if (process != nullptr) {
    report.process = process->exe;
  }
  report.found = window != nullptr || process != nullptr;
  // Java is judged by the process name starting with "java", case-insensitively.
  report.is_java = report.process && to_lower(*report.process).starts_with("java");

  // The serial probe runs whether or not the program was found, on the shared lanes and within the
  // open limit.
  SerialProbe serial = probe_serial_ports(services.serial_ports, services.clock,
                                          *services.serial_lanes, services.serial_open_limit);
  report.com_ports = std::move(serial.com_ports);
  report.com_status = std::move(serial.com_status);
  report.display = std::move(serial.display);

  if (window != nullptr) {
    report.window_read = automation_probe(services.ui_automation, window->hwnd, report.is_java);
    capture_and_ocr_probe(services, window->hwnd, report);
    // Minimized takes precedence over covered, so at most one of these two advice lines is added.
    if (report.capture.minimized) {
      report.advice.push_back(
          "La ventana del programa está minimizada. Deja SICAR abierto y visible con una venta a "
          "medias y vuelve a revisar.");
    } else if (report.capture.covered_points > 0) {
      report.advice.push_back(fmt::format(
          "Hay otra ventana encima del programa ({}). Deja SICAR abierto y visible con una venta "
          "a medias y vuelve a revisar.",
          report.capture.covered_by.value_or("")));
    }
    if (report.is_java) {
      report.java = check_java_access_bridge(services, window->hwnd);
      // The Java recommendation becomes advice only when automation could not read the window and
      // the bridge is not already enabled.
      if (!report.window_read.available && !report.java->enabled) {
        report.advice.push_back(report.java->recommendation);
      }
    }
  } else {
    // Both reading notes get the same text, and neither the capture nor the Java check runs.
    const std::string note =
        process != nullptr
            ? "El programa está corriendo pero no vimos su ventana. Ábrelo en pantalla y vuelve a "
              "revisar."
            : "No encontramos el programa abierto. Ábrelo con una venta a medias y vuelve a "
              "revisar.";
    report.window_read.note = note;
    report.ocr.note = note;
  }

  // The generic advice is added only when nothing else was advised and neither reading channel
  // worked.
  if (report.advice.empty() && !report.window_read.available && !report.ocr.available) {
    report.advice.emplace_back(kLeaveItOpen);
  }
  return report;
}

// Uses the system services on the system clock; diagnose_program_body does the same with a
// caller's clock.
DiagnosisReport run_program_diagnosis(std::string_view program) {
  DiagnosisServices services = system_diagnosis_services();
  return run_program_diagnosis(services, program);
}

DiagnosisReport diagnose_program_body(std::string_view program, platform::Clock& clock) {
  DiagnosisServices services = system_diagnosis_services(clock);
  return run_program_diagnosis(services, program);
}

}  // namespace mercavo
