/*
 * Draws a point-of-sale screen into a BGRA image with TextPicture: a title bar, tool buttons, a
 * search field, a sale table with right-aligned price and amount columns, a side panel and a
 * footer total. Positions follow the screen's width, height and font size. The render function can
 * report where the "Cant." header was drawn, and sample_pos_screen fills in a screen to draw.
 */
#include "support_files/pos_screen.hpp"

#include <algorithm>
#include <cmath>

#include "support_files/text_picture.hpp"

namespace mercavo::test {

BgraImage render_pos_screen(const PosScreen& screen, PosScreenHeader* header) {
  const double w = screen.width;
  const double h = screen.height;
  TextPicture pic(screen.width, screen.height, 0xEEF1F5);

  // Title bar and tool buttons.
  pic.fill(0, 0, w, 30, 0x1F4E8C);
  pic.text(12, 21, "SICAR - Punto de Venta", 14, 0xFFFFFF, true);
  const char* buttons[] = {"Ventas", "Clientes", "Inventario", "Corte", "Reportes"};
  double bx = 12;
  for (const char* b : buttons) {
    // Buttons run left to right, each 24 px wider than its label, with 8 px between them.
    const double bw = pic.advance(b, 13) + 24;
    pic.fill(bx, 40, bw, 30, 0xD6DEE8);
    pic.text(bx + 12, 60, b, 13, 0x1A1A1A);
    bx += bw + 8;
  }

  // Search line.
  pic.text(12, 100, "Código:", 13, 0x1A1A1A);
  pic.fill(80, 84, 360, 24, 0xFFFFFF);

  // Sale table.
  const double fs = screen.font_size;
  // The row height is twice the font size, rounded, so fs 14 gives 28. table_right leaves 280 px
  // on the right for the side panel.
  const double row_h = std::round(fs * 2);
  const double table_left = 12;
  const double table_right = w - 280;
  const double qty_x = table_left + 10;
  const double desc_x = table_left + 90;
  const double price_right = table_right - 150;
  const double amount_right = table_right - 16;
  const double header_top = 122;
  pic.fill(table_left, header_top, table_right - table_left, row_h + 2, 0x33475B);
  // The header text is drawn at header_top + round(1.45 × fs); with fs 14 that is 122 + 20 = 142.
  const double header_base = header_top + std::round(fs * 1.45);
  const InkBox cant = pic.text(qty_x, header_base, "Cant.", fs, 0xFFFFFF, true);
  pic.text(desc_x, header_base, "Descripción", fs, 0xFFFFFF, true);
  // Right alignment: each text starts at its column's right edge minus the text's advance.
  pic.text(price_right - pic.advance("Precio", fs, true), header_base, "Precio", fs, 0xFFFFFF,
           true);
  pic.text(amount_right - pic.advance("Importe", fs, true), header_base, "Importe", fs, 0xFFFFFF,
           true);
  // When `header` is not null, it receives the x and y of the ink box of "Cant." and the y the
  // header text was drawn at.
  if (header) *header = {cant.x, cant.y, header_base};

  const double body_top = header_top + row_h + 2;
  const double body_bottom = h - 120;
  pic.fill(table_left, body_top, table_right - table_left, body_bottom - body_top, 0xFFFFFF);
  double y = body_top;
  bool odd = false;
  for (const PosScreenLine& line : screen.lines) {
    // Rows stop at body_bottom (h - 120), and lines that do not fit are not drawn. The first row
    // is plain and every second row is shaded.
    if (y + row_h > body_bottom) break;
    if (odd) pic.fill(table_left, y, table_right - table_left, row_h, 0xF2F5F9);
    const double base = y + std::round(fs * 1.38);
    pic.text(qty_x, base, line.qty, fs);
    pic.text(desc_x, base, line.name, fs);
    pic.text(price_right - pic.advance(line.price, fs), base, line.price, fs);
    pic.text(amount_right - pic.advance(line.amount, fs), base, line.amount, fs);
    y += row_h;
    odd = !odd;
  }

  // Side panel with the customer and payment buttons.
  pic.fill(table_right + 12, header_top, w - table_right - 24, 200, 0xFFFFFF);
  pic.text(table_right + 24, header_top + 26, "Cliente: Público en general", 12, 0x333333);
  pic.fill(table_right + 24, header_top + 60, 220, 40, 0x2E8B57);
  pic.text(table_right + 60, header_top + 86, "Cobrar (F12)", 15, 0xFFFFFF, true);

  // Counter and total below the table.
  const double foot = body_bottom + 40;
  pic.text(table_left + 10, foot, "Artículos:", 14, 0x1A1A1A);
  pic.text(table_left + 10 + pic.advance("Artículos: ", 14), foot, screen.articles, 14, 0x1A1A1A);
  const double total_size = 28;
  const double total_right = table_right - 16;
  // The TOTAL label ends 20 px left of the right-aligned amount, and both are drawn bold at size
  // 28.
  const double label_x = total_right - pic.advance(screen.total, total_size, true) - 20 -
                         pic.advance("TOTAL", total_size, true);
  pic.text(label_x, foot + 10, "TOTAL", total_size, 0x1A1A1A, true);
  pic.text(total_right - pic.advance(screen.total, total_size, true), foot + 10, screen.total,
           total_size, 0xC0392B, true);
  return pic.image();
}

PosScreen sample_pos_screen() {
  PosScreen s;
  s.lines = {
      {"2", "Coca Cola 600 ml", "$18.50", "$37.00"},
      {"1", "Pan Bimbo grande", "$52.00", "$52.00"},
      {"3", "Jabón Zote rosa", "$23.00", "$69.00"},
      {"1.500", "Jamón de pavo kg", "$150.00", "$225.00"},
      {"1", "Azúcar estándar 1 kg", "$29.90", "$29.90"},
  };
  s.articles = "8";
  // The total is the sum of the five amounts: 37.00 + 52.00 + 69.00 + 225.00 + 29.90 = 412.90.
  s.total = "$412.90";
  return s;
}

}  // namespace mercavo::test
