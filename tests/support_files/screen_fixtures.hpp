#pragma once
// Realistic inputs for the parser, the layout detection and the window readers:
// - a sale screen laid out as positioned words, the way a Java point-of-sale program draws its
//   sale table (header, product rows with right-aligned money, wrapped names, optional code
//   lines, a TOTAL label with its amount and an article counter below the table);
// - the text rows of a printed ticket.
// Money texts are written as "$1,234.56".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/text_item.hpp"

namespace mercavo::fixtures {

// Header words of the two usual screens.
inline const std::vector<std::string> kSicarHeader = {"Cant.", "Descripción", "Precio", "Importe"};
inline const std::vector<std::string> kGenericHeader = {"Cantidad", "Producto", "P.Unit",
                                                        "Importe"};

// One product row as its cells read. Empty cells are not drawn.
struct ScreenLine {
  std::string qty = "1";  // "2", "0.750"
  std::string name;       // wraps to further lines past SaleScreen::wrap_chars
  std::string price;      // "$15.00"
  std::string amount;     // "$30.00"
  std::string code;       // drawn above the name on screens with code lines
};

// How word boxes come out: tight glyph boxes as OCR gives them (heights vary with ascenders and
// descenders), or one full line height per word as the accessibility readers give them.
enum class BoxStyle { ocr, accessibility };

struct SaleScreen {
  std::vector<std::string> header = kSicarHeader;  // one word per column, in column order
  std::vector<ScreenLine> lines;
  std::optional<std::string> total;  // amount text beside the TOTAL label; none: no total line
  std::string total_label = "TOTAL";
  std::optional<std::string> counter;  // number beside "Artículos:"; none: no counter
  bool code_lines = false;             // a product code line above each name (two-line rows)
  bool chrome = true;                  // title, function keys and search box above the table
  std::size_t wrap_chars = 30;         // a longer name continues on the next line
  BoxStyle boxes = BoxStyle::ocr;
  float font_px = 14;  // em size of the table font
  float width = 800;   // of the window picture
};

// The drawn screen with the geometry a test needs to check or to learn a layout.
struct ScreenShot {
  std::vector<TextItem> items;  // in drawing order: chrome, header, rows, footer
  float width = 0;              // picture size
  float height = 0;
  // Column cells in pixels: [left, right) of quantity, description, price and amount.
  float qty_left = 0, desc_left = 0, price_left = 0, amount_left = 0, amount_right = 0;
  float total_cx = 0, total_cy = 0;      // centre of the total's amount word (0 without total)
  std::vector<std::uint64_t> row_lines;  // per product row: text lines drawn (code line included)
};

ScreenShot layout_sale_screen(const SaleScreen& screen);

// "$1,234.56" (a "-" before the "$" when negative).
std::string money_text(std::int64_t cents);
// "2", "0.75", "1.5": the shortest decimal form of a quantity.
std::string qty_text(double qty);

// A product row for qty x price; amount = qty x price rounded to the cent.
ScreenLine product(std::string name, double qty, std::int64_t price_cents);

// A sale of n products with realistic names and prices (deterministic), some with quantities
// above 1; every tenth name is long enough to wrap to a second line. Sets the total and the article
// counter.
SaleScreen sample_sale(std::size_t n, std::vector<std::string> header = kSicarHeader);
// The sum of the amounts of the rows, in cents (rows without a readable amount count 0).
std::int64_t amounts_sum(const std::vector<ScreenLine>& lines);

// A product line on a printed ticket.
struct TicketLine {
  std::string name;
  double qty = 1;
  std::int64_t price_cents = 0;
};

struct Ticket {
  std::string store = "ABARROTES LA ESPERANZA";
  std::optional<std::string> folio = "A-1234";
  std::vector<TicketLine> lines;
  // true: "2 x 15.00" on its own line above the name line of a quantity above 1, the name line
  // holding the amount; false: "2  Coca Cola  15.00  30.00" on one line.
  bool qty_lines = true;
  std::optional<std::int64_t> paid_cents;  // "EFECTIVO" and, when over the total, "CAMBIO"
};

// The ticket's text rows, top to bottom, cells separated by two spaces.
std::vector<std::string> ticket_rows(const Ticket& ticket);
std::int64_t ticket_total(const Ticket& ticket);

}  // namespace mercavo::fixtures
