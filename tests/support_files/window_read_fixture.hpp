/*
 * Builds one WindowRead with every part the reader stores filled in from fixed texts and numbers,
 * so tests that format, store or compare reads have a large record to work on. `rows` sets the
 * number of text rows and cart items; the capture report, spooled ticket, overlay, layout grid and
 * the `shown` triple are filled in the same way for any row count.
 */
#pragma once
// A window read as the reading loop stores it after reading a busy sale screen: 40 text rows, a
// cart of 40 products, the capture's report, the detected table and the last printed ticket.

#include <string>

#include <fmt/format.h>

#include "records/window_read.hpp"

namespace mercavo::fixtures {

inline WindowRead full_window_read(std::size_t rows = 40) {
  WindowRead read;
  read.at = "14:07:09";
  read.program = "sicar";
  read.window = "SICAR Punto de Venta - Venta \"Caja 1\"";
  read.method = "OCR · captura printwindow";
  read.read_ms = 412;
  read.printer_jobs = 3;
  Cart cart;
  for (std::size_t i = 0; i < rows; ++i) {
    // Prices rise by 37 cents a row from $12.50: row 2 is 1250 + 74 = 1324 cents, printed
    // "$13.24".
    const std::int64_t price = 1250 + static_cast<std::int64_t>(i) * 37;
    // Rows divisible by 3 get 2, those divisible by 7 but not 3 (7, 14, 28, 35) get 0.75, the rest
    // 1; row 21 gets 2 because the first test wins.
    const double qty = i % 3 == 0 ? 2.0 : (i % 7 == 0 ? 0.75 : 1.0);
    const std::string name = fmt::format("Producto número {} de la venta", i + 1);
    read.raw.push_back(fmt::format("{}", qty));
    read.raw.push_back(name);
    read.raw.push_back(fmt::format("${}.{:02}", price / 100, price % 100));
    read.rows.push_back(fmt::format("{}  {}  ${}.{:02}", qty, name, price / 100, price % 100));
    cart.items.push_back(
        CartItem{name, qty, price, static_cast<std::int64_t>(static_cast<double>(price) * qty)});
    // The row index is zero-padded to four digits after the prefix: row 5 gives "7501000005".
    cart.codes.push_back(fmt::format("750100{:04}", i));
  }
  // total_cents is optional, so it is set to zero first and the loop adds through the dereference.
  cart.total_cents = 0;
  for (const CartItem& item : cart.items) *cart.total_cents += item.amount_cents;
  cart.folio = "V-1042";
  cart.qty_sum = 55.5;
  read.cart = std::move(cart);
  CaptureReport capture;
  capture.method = "printwindow";
  capture.attempts = {CaptureAttempt{"printwindow", true, std::nullopt, 38}};
  capture.rect = std::array<std::int32_t, 4>{0, 0, 1366, 768};
  capture.dpi = 96;
  capture.width = 1366;
  capture.height = 768;
  read.capture = capture;
  SpoolJob ticket;
  ticket.at = "14:05:00";
  ticket.job_id = 17;
  ticket.document = "Ticket 1041";
  ticket.datatype = "application/vnd.cups-raw";
  ticket.source = "SPL";
  ticket.bytes = 912;
  ticket.lines = {"ABARROTES LUZ", "Folio V-1041", "TOTAL $120.50"};
  ticket.format = "RAW texto";
  read.last_ticket = ticket;
  read.overlays = {"Buscar producto"};
  LayoutGrid grid;
  grid.header_y = 212.5f;
  grid.header_h = 18.0f;
  grid.qty_x = 40.0f;
  grid.desc_x = 300.25f;
  grid.desc_left = 90.0f;
  grid.desc_left_edge = 88.0f;
  grid.desc_right = 900.0f;
  grid.price_x = 1000.1f;
  grid.price_left = 960.0f;
  grid.amount_x = 1200.3f;
  grid.amount_left = 1150.0f;
  grid.left_x = 12.0f;
  grid.bottom_y = 700.0f;
  read.grid = grid;
  read.foreground = true;
  read.shown = std::array<std::uint64_t, 3>{1, rows, rows};
  return read;
}

}  // namespace mercavo::fixtures
