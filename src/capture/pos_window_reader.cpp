/*
 * Carries out one read of the POS window through ReaderServices, filling a WindowRead step by
 * step. read_pos_window finds the window and records its focus and overlays. It then tries text
 * sources in a fixed order: the Java Access Bridge for "sicar", UI Automation when the method is
 * "window", and finally a capture read by OCR. The first source that yields text is used.
 * finish_with_text turns that text into rows and a cart, or into a pause reason. Failures to find,
 * capture or recognise are stored as error text in the record.
 */
#include "capture/pos_window_reader.hpp"

#include <fmt/format.h>
#include "capture/screen_recognizer.hpp"

#include <algorithm>
#include <filesystem>

#include "base/clock_text.hpp"
#include "base/text.hpp"
#include "capture/frame_cache.hpp"
#include "capture/ocr_image.hpp"
#include "capture/pos_window_finding.hpp"
#include "capture/rows.hpp"
#include "capture/ui_automation_text.hpp"
#include "capture/window_capture.hpp"
#include "cart_parse/cart_parser.hpp"
#include "java/bridge_location.hpp"
#include "java/processes.hpp"
#include "layout/screen_layout.hpp"

namespace mercavo {
namespace {

// The record keeps this many texts and rows, so that it stays small for the live snapshot.
constexpr std::size_t kMaxKeptTexts = 300;
// Fewer texts than this from the bridge or the automation service read as "too little".
constexpr std::size_t kMinTextItems = 8;

// The text of a read method, with the layout it found (only the bridge and the OCR find one).
struct MethodText {
  std::vector<TextItem> items;
  // Set when detect_screen_layout found the sale table; finish_with_text then takes its cart
  // instead of the one parsed from rows.
  std::optional<LayoutRead> layout;
};

// The bridge copy shipped with the Java runtime that runs the POS window, when there is one.
std::optional<std::filesystem::path> pos_bridge_library(ReaderServices& services,
                                                        const WindowEntry& pos) {
  // An identifier of 0 leaves no process whose executable path can be looked up.
  if (pos.pid == 0) return std::nullopt;
  auto path = get_process_image_path(services.processes, pos.pid);
  if (!path) return std::nullopt;
  return owner_bridge_library(std::filesystem::path(*path), services.bridge_loader);
}

// The bridge's words when there are enough of them and they show the sale table.
std::optional<MethodText> read_by_bridge(ReaderServices& services, const WindowEntry& pos,
                                         const GridProfile& profile) {
  JabReply reply = request_java_text(services.jab_worker(), services.clock, pos.hwnd,
                                     pos_bridge_library(services, pos));
  // No reply, or fewer than 8 texts, falls through to the next method.
  if (!reply || reply->size() < kMinTextItems) return std::nullopt;
  auto layout = detect_screen_layout(*reply, profile, std::nullopt);
  // Bridge text without a detected sale table is discarded, not used as plain rows.
  if (!layout) return std::nullopt;
  return MethodText{std::move(*reply), std::move(layout)};
}

std::string capture_failure_text(const CaptureReport& report, const std::string& display_name) {
  // A minimised window gets its own advice instead of the list of capture attempts.
  if (report.minimized) {
    return fmt::format("{} está minimizada: déjala abierta y visible con la venta.", display_name);
  }
  std::vector<std::string> attempts;
  for (const auto& attempt : report.attempts) {
    // Each attempt reads "{method}: {error}", and the attempts are joined with " · ". An attempt
    // without error text shows an empty error.
    attempts.push_back(fmt::format("{}: {}", attempt.method, attempt.error.value_or("")));
  }
  return fmt::format("El sistema no dejó capturar la ventana: {}", join_texts(attempts, " · "));
}

// Capture and OCR. None when the read ended with an error (already in `read`).
std::optional<MethodText> read_by_capture(ReaderServices& services, const WindowEntry& pos,
                                          const GridProfile& profile,
                                          const std::optional<std::string>& preferred_capture,
                                          bool capture_only, const std::string& display_name,
                                          WindowRead& read) {
  std::optional<std::string_view> preferred;
  if (preferred_capture) preferred = *preferred_capture;
  CaptureOutcome outcome = capture_window(services.desktop, services.clock, pos.hwnd, preferred);
  // Set before the image check, so a failed capture still names the method the report gives, or
  // "—".
  read.method = fmt::format("OCR · captura {}", outcome.report.method.value_or("—"));
  read.capture = outcome.report;
  if (!outcome.image) {
    read.error = capture_failure_text(outcome.report, display_name);
    return std::nullopt;
  }
  auto frame = ocr_frame_cached(services.frame_cache, services.recognizer, *outcome.image, profile,
                                !capture_only);
  if (!frame) {
    read.error = frame.error();
    return std::nullopt;
  }
  read.unchanged = frame->unchanged;
  // Built before the items are moved into the result below.
  if (capture_only) read.capture_frame = CaptureFrame{std::move(*outcome.image), frame->items};
  return MethodText{std::move(frame->items), std::move(frame->layout)};
}

// Rows, the parsed cart and the choice between it and the layout's cart.
void finish_with_text(MethodText text, std::string_view program, bool expect_table,
                      const std::string& display_name, WindowRead& read) {
  const std::size_t kept = std::min(text.items.size(), kMaxKeptTexts);
  for (std::size_t i = 0; i < kept; ++i) read.raw.push_back(text.items[i].text);

  std::vector<std::string> rows = group_text_rows(text.items);
  // When grouping yields no rows, the raw texts (at most 300) serve as the rows.
  if (rows.empty()) rows = read.raw;
  // Parsed even when a layout exists, because its payment screen and folio are used below.
  Cart parsed = parse_cart_rows(rows, program != "sicar");
  read.payment_hint = parsed.payment_screen;
  read.rows = std::move(rows);

  const std::string paused_by_overlay = fmt::format("Pausado: {} tiene una ventana encima ({})",
                                                    display_name, join_texts(read.overlays, ", "));
  if (text.layout) {
    // The grid is recorded even when an overlay then pauses the read.
    read.grid = text.layout->grid;
    if (!read.overlays.empty()) {
      read.paused = paused_by_overlay;
      return;
    }
    Cart cart = std::move(text.layout->cart);
    // The layout's cart takes the payment screen from the row parse, and takes the row parse's
    // folio only when the layout found none.
    cart.payment_screen = parsed.payment_screen;
    if (!cart.folio) cart.folio = parsed.folio;
    read.cart = std::move(cart);
  } else if (!read.overlays.empty()) {
    read.paused = paused_by_overlay;
  } else if (expect_table) {
    read.paused = fmt::format("Pausado: no se ve la pantalla de venta de {} (la tabla y el total)",
                              display_name);
  } else {
    read.cart = std::move(parsed);
  }
  // Lines that do not add up to the total shown (read again already, for a capture): the read
  // says it holds only part of the sale, or part of it wrong.
  if (read.cart) read.partial = !cart_is_consistent(*read.cart);
}

}  // namespace

ReaderServices system_reader_services() {
  return ReaderServices{platform::system_desktop(),
                        platform::system_processes(),
                        platform::system_ui_automation(),
                        platform::system_clock(),
                        screen_text_recognizer(),
                        process_frame_cache(),
                        platform::system_java_bridge_loader(),
                        [] -> JabWorker& { return start_jab_worker(); }};
}

WindowRead read_pos_window(ReaderServices& services, std::string_view program,
                           const std::optional<std::string>& method, const GridProfile& profile,
                           bool expect_table, const std::optional<std::string>& preferred_capture,
                           bool capture_only) {
  WindowRead read;
  read.at = format_clock_time(services.clock);
  read.program = std::string(program);
  const std::int64_t started = services.clock.steady_ms();
  const std::string display_name = program_display_name(program);

  const std::vector<std::string> patterns = window_name_patterns(program);
  const std::vector<WindowEntry> windows = list_visible_windows(services.desktop);
  const std::optional<WindowEntry> pos = match_pos_window(
      services.desktop, windows, [&] { return list_processes(services.processes); }, patterns);
  if (!pos) {
    read.error = fmt::format("No se encontró la ventana de {}. Deja el programa abierto y visible.",
                             display_name);
    // When no window is found, the record carries only the time, the program and the error.
    return read;
  }
  read.window = pos->title;
  read.foreground = pos_window_in_front(services.desktop, *pos);
  read.overlays = find_overlay_titles(services.desktop, *pos);

  std::optional<MethodText> text;
  // The bridge is tried only for "sicar", and never for capture_only reads.
  if (program == "sicar" && !capture_only) {
    text = read_by_bridge(services, *pos, profile);
    if (text) read.method = "Java Access Bridge (exacto)";
  }
  if (!text && method == "window" && !capture_only) {
    // The method is named before the count check; if too few texts come back, the capture path
    // below overwrites it.
    read.method = "Ventana (UI Automation)";
    std::vector<TextItem> items = ui_automation_items(services.ui_automation, pos->hwnd);
    // UI Automation text has no layout, so its cart comes from the rows, or from a pause when a
    // table is expected.
    if (items.size() >= kMinTextItems) text = MethodText{std::move(items), std::nullopt};
  }
  if (!text) {
    text = read_by_capture(services, *pos, profile, preferred_capture, capture_only, display_name,
                           read);
  }
  // When no text came back, the failing capture step has already stored its error.
  if (text) finish_with_text(std::move(*text), program, expect_table, display_name, read);

  // Rows from grouping are capped here at 300, like the raw texts.
  if (read.rows.size() > kMaxKeptTexts) read.rows.resize(kMaxKeptTexts);
  const std::int64_t elapsed = services.clock.steady_ms() - started;
  // A negative difference is reported as 0.
  read.read_ms = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  return read;
}

WindowRead read_pos_window(std::string_view program, const std::optional<std::string>& method,
                           const GridProfile& profile, bool expect_table,
                           const std::optional<std::string>& preferred_capture, bool capture_only) {
  ReaderServices services = system_reader_services();
  return read_pos_window(services, program, method, profile, expect_table, preferred_capture,
                         capture_only);
}

}  // namespace mercavo
