/*
 * Builds sale-screen and receipt fixtures whose text and word positions are known in advance.
 * sample_sale fills a SaleScreen from a fixed catalogue using a pattern of quantities and long
 * names. layout_sale_screen places every word as a TextItem whose width comes from per-character
 * em estimates, so the boxes are computed rather than rendered. Painter holds the item list and
 * the box style and draws words left-aligned, right-aligned or centred. money_text, qty_text,
 * ticket_rows and ticket_total give the expected strings and totals.
 */
#include "support_files/screen_fixtures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace mercavo::fixtures {
namespace {

// Advance of one character in ems, close to a sans-serif screen font.
float advance_em(char32_t c) {
  // The narrow and wide lists are checked before the capital range, so 'I', 'M' and 'W' get their
  // own widths. Any character not listed gets 0.53. At font 20, "Tm" is 13.6 + 16.6 = 30.2.
  if (c == U' ') return 0.278f;
  if (std::u32string_view(U"il.,:;!|'").find(c) != std::u32string_view::npos) return 0.25f;
  if (std::u32string_view(U"ftrjI").find(c) != std::u32string_view::npos) return 0.34f;
  if (c == U'm' || c == U'w') return 0.83f;
  if (c == U'M' || c == U'W') return 0.9f;
  if (c >= U'0' && c <= U'9') return 0.556f;
  if (c == U'$' || c == U'-' || c == U'*') return 0.556f;
  if (c >= U'A' && c <= U'Z') return 0.68f;
  if (c >= 0xC0 && c <= 0xDE) return 0.68f;  // accented capitals
  return 0.53f;
}

// The sequence length comes from the lead byte alone, and continuation bits are shifted in: bytes
// C3 A9 give (0x03 << 6) | 0x29 = 0xE9. A sequence cut short at the end keeps the bits read so
// far.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

float text_width(std::string_view text, float font) {
  float w = 0;
  for (char32_t c : decode(text)) w += advance_em(c) * font;
  return w;
}

// Only ' ' separates words, so leading, trailing or repeated spaces produce no empty words.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// Draws words on one text line. `line_top` and `line_h` frame the line; OCR boxes hug the glyphs
// (cap height above the baseline, descent below only for descending letters).
class Painter {
 public:
  Painter(std::vector<TextItem>& items, BoxStyle style) : items_(items), style_(style) {}

  // Left-aligned text starting at x; returns the right edge of the ink.
  float draw(std::string_view text, float x, float line_top, float line_h, float font) {
    // Each word becomes its own item, and any run of spaces advances by one space width. Empty
    // text adds nothing and returns x.
    float pen = x;
    const float space = advance_em(U' ') * font;
    bool first = true;
    for (const auto& word : split_words(text)) {
      if (!first) pen += space;
      first = false;
      const float w = text_width(word, font);
      items_.push_back(box(word, pen, w, line_top, line_h, font));
      pen += w;
    }
    return pen;
  }
  float draw_right(std::string_view text, float right, float line_top, float line_h, float font) {
    // The whole text's width includes every space, so the right edge lands on `right` when words
    // are separated by single spaces.
    return draw(text, right - text_width(text, font), line_top, line_h, font);
  }
  float draw_centred(std::string_view text, float left, float right, float line_top, float line_h,
                     float font) {
    return draw(text, (left + right - text_width(text, font)) / 2, line_top, line_h, font);
  }

 private:
  TextItem box(const std::string& word, float x, float w, float line_top, float line_h,
               float font) const {
    // Accessibility boxes cover the whole line. Otherwise, at font 20, line_top 100 and line_h 26,
    // the baseline is 120.2, and "Pan" (tall, no descender) gets top 105.8 and height 14.4.
    if (style_ == BoxStyle::accessibility) return TextItem{word, x, line_top, w, line_h};
    bool tall = false, descends = false;
    for (char32_t c : decode(word)) {
      if (c >= 0x80 || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
          std::u32string_view(U"bdfhklt$/|()").find(c) != std::u32string_view::npos) {
        tall = true;
      }
      if (std::u32string_view(U"gjpqy,;()|").find(c) != std::u32string_view::npos) descends = true;
    }
    const float baseline = line_top + line_h / 2 + 0.36f * font;
    const float top = baseline - (tall ? 0.72f : 0.52f) * font;
    const float bottom = baseline + (descends ? 0.21f : 0.0f) * font;
    return TextItem{word, x, top, w, bottom - top};
  }

  std::vector<TextItem>& items_;
  BoxStyle style_;
};

// Greedy wrapping by code points: "ab cd ef" at 5 chars gives "ab cd" and "ef". A longer word
// stays unbroken on its own line, and an empty name still yields one empty line.
std::vector<std::string> wrap(std::string_view name, std::size_t chars) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& word : split_words(name)) {
    if (!line.empty() && decode(line).size() + 1 + decode(word).size() > chars) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// llround rounds halves away from zero; 0.75 × 15900 gives exactly 11925.
std::int64_t round_cents(double v) {
  return static_cast<std::int64_t>(std::llround(v));
}

std::string cell_qty(double qty) {
  // Whole quantities print without decimals and others with three: 2 becomes "2" and 0.75 becomes
  // "0.750".
  if (qty == std::floor(qty)) return fmt::format("{}", static_cast<std::int64_t>(qty));
  return fmt::format("{:.3f}", qty);
}

}  // namespace

std::string money_text(std::int64_t cents) {
  const bool negative = cents < 0;
  // The magnitude is taken in unsigned arithmetic so the most negative value still converts. For
  // example, 123456789 cents gives "$1,234,567.89" and -5 gives "-$0.05".
  const std::uint64_t mag =
      negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  // Thousands groups from the right, written independently of the code under test.
  std::string reversed;
  std::uint64_t units = mag / 100;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) reversed += ',';
    reversed += static_cast<char>('0' + units % 10);
    units /= 10;
    ++digits;
  } while (units > 0);
  return fmt::format("{}${}.{:02}", negative ? "-" : "",
                     std::string(reversed.rbegin(), reversed.rend()), mag % 100);
}

std::string qty_text(double qty) {
  // Prints the shortest form: 2.75 gives "2.75" and 3 gives "3".
  return fmt::format("{}", qty);
}

ScreenLine product(std::string name, double qty, std::int64_t price_cents) {
  // The amount is price times quantity rounded to cents, and the code field starts empty.
  return ScreenLine{cell_qty(qty), std::move(name), money_text(price_cents),
                    money_text(round_cents(qty * static_cast<double>(price_cents))), ""};
}

// Keeps only the digits, relying on money_text always writing two decimals: "$1,234.56" reads as
// 123456. A leading '-' negates the value, and amounts without digits are skipped.
std::int64_t amounts_sum(const std::vector<ScreenLine>& lines) {
  std::int64_t sum = 0;
  for (const auto& line : lines) {
    std::string digits;
    for (char c : line.amount) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.empty()) continue;
    const std::int64_t v = std::stoll(digits);
    sum += line.amount.starts_with('-') ? -v : v;
  }
  return sum;
}

// Row i uses catalogue entry (i × 7) mod 16, so the first 16 rows differ. Checked in order: i % 10
// == 9 takes a long name at 5490, i % 7 == 3 a 0.75 weighed item, and i % 4 == 1 a quantity of 2.
// Row 2's code is 75010 followed by 00001985.
SaleScreen sample_sale(std::size_t n, std::vector<std::string> header) {
  struct Product {
    const char* name;
    std::int64_t price;
  };
  static const Product kCatalogue[] = {
      {"Coca Cola 600ml", 1800},
      {"Pan blanco Bimbo grande", 4850},
      {"Leche entera Lala 1 L", 2890},
      {"Huevo blanco 18 piezas", 6200},
      {"Azúcar estándar 1 kg", 3150},
      {"Frijol negro 900 g", 3990},
      {"Aceite Nutrioli 850 ml", 4500},
      {"Arroz Morelos 1 kg", 2790},
      {"Jabón Zote rosa 400 g", 2250},
      {"Papel higiénico Pétalo 4 rollos", 3675},
      {"Atún Dolores en agua", 2100},
      {"Galletas Marías Gamesa", 1650},
      {"Café Nescafé Clásico 120 g", 8900},
      {"Sabritas sal 45 g", 1900},
      {"Tortillas de maíz", 2200},
      {"Chiles jalapeños La Costeña", 1450},
  };
  static const char* kLongNames[] = {
      "Detergente en polvo multiusos Ariel aroma lavanda 1 kg",
      "Suavizante Downy concentrado brisa fresca 800 ml",
  };
  SaleScreen screen;
  screen.header = std::move(header);
  double qty_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = kCatalogue[(i * 7) % std::size(kCatalogue)];
    std::string name = p.name;
    std::int64_t price = p.price;
    double qty = 1;
    if (i % 10 == 9) {
      name = kLongNames[(i / 10) % std::size(kLongNames)];
      price = 5490;
    } else if (i % 7 == 3) {
      name = "Jamón de pavo kg";
      price = 15900;
      qty = 0.75;
    } else if (i % 4 == 1) {
      qty = 2;
    }
    screen.lines.push_back(product(name, qty, price));
    screen.lines.back().code = fmt::format("75010{:08}", 31 + i * 977);
    qty_sum += qty;
  }
  screen.total = money_text(amounts_sum(screen.lines));
  // The quantity sum is rounded to thousandths so float noise, such as from 0.75 additions, does
  // not reach the counter text.
  screen.counter = qty_text(std::round(qty_sum * 1000) / 1000);
  return screen;
}

ScreenShot layout_sale_screen(const SaleScreen& screen) {
  ScreenShot shot;
  Painter paint(shot.items, screen.boxes);
  const float f = screen.font_px;
  // At font 16, rows are 21 pixels per text line. At width 1200, sx is 1.5, which puts the
  // description column at 129.
  const float line_h = std::round(f * 1.3f);
  const float pad = 6;
  const float sx = screen.width / 800.0f;
  // Column cells, scaled from an 800-pixel-wide window.
  const float cols[5] = {16 * sx, 86 * sx, 500 * sx, 630 * sx, 784 * sx};
  shot.width = screen.width;
  shot.qty_left = cols[0];
  shot.desc_left = cols[1];
  shot.price_left = cols[2];
  shot.amount_left = cols[3];
  shot.amount_right = cols[4];

  float y = 8;
  if (screen.chrome) {
    paint.draw("Punto de Venta - Caja 1", 16 * sx, y, line_h, f);
    y += line_h + 10;
    float x = 16 * sx;
    for (const char* key : {"F1 Ayuda", "F3 Buscar", "F5 Cobrar", "F12 Cancelar"}) {
      x = paint.draw(key, x, y, line_h, f) + 24 * sx;
    }
    y += line_h + 10;
    paint.draw("Buscar producto:", 16 * sx, y, line_h, f);
    paint.draw("Cliente: Público en general", 460 * sx, y, line_h, f);
    y += line_h + 14;
  }

  // Header: each column's word centred in its cell.
  const float header_h = line_h + pad;
  // Only the first four header entries are drawn, each centred between its column and the next.
  for (std::size_t c = 0; c < screen.header.size() && c < 4; ++c) {
    paint.draw_centred(screen.header[c], cols[c], cols[c + 1], y + pad / 2, line_h, f);
  }
  y += header_h + 4;

  const float cell_pad = 6 * sx;
  for (const auto& line : screen.lines) {
    std::vector<std::string> text_lines;
    if (screen.code_lines && !line.code.empty()) text_lines.push_back(line.code);
    for (auto& part : wrap(line.name, screen.wrap_chars)) text_lines.push_back(std::move(part));
    // row_lines records how many text lines each row took: an optional code line plus the wrapped
    // name.
    shot.row_lines.push_back(text_lines.size());
    const float row_h = static_cast<float>(text_lines.size()) * line_h + pad;
    for (std::size_t k = 0; k < text_lines.size(); ++k) {
      paint.draw(text_lines[k], cols[1] + cell_pad, y + pad / 2 + static_cast<float>(k) * line_h,
                 line_h, f);
    }
    // Numbers sit in the vertical middle of the row, as a table cell renderer centres them.
    const float mid_top = y + (row_h - line_h) / 2;
    if (!line.qty.empty()) paint.draw_centred(line.qty, cols[0], cols[1], mid_top, line_h, f);
    if (!line.price.empty()) paint.draw_right(line.price, cols[3] - cell_pad, mid_top, line_h, f);
    if (!line.amount.empty()) paint.draw_right(line.amount, cols[4] - cell_pad, mid_top, line_h, f);
    y += row_h;
  }

  // Footer: the article counter on its own line on the left, then the total in a large font on
  // the right.
  y += 16;
  if (screen.counter) {
    const float x = paint.draw("Artículos:", cols[0], y, line_h, f);
    paint.draw(*screen.counter, x + 8 * sx, y, line_h, f);
    y += line_h + 8;
  }
  const float big = std::round(f * 1.7f);
  const float big_h = std::round(big * 1.3f);
  if (screen.total) {
    paint.draw(screen.total_label, cols[2], y, big_h, big);
    paint.draw_right(*screen.total, cols[4] - cell_pad, y, big_h, big);
    // draw_right pushes one item per word, so back() is the amount's last word. money_text output
    // has no spaces, which makes that the whole amount.
    const TextItem& amount = shot.items.back();
    shot.total_cx = amount.x + amount.width / 2;
    shot.total_cy = amount.y + amount.height / 2;
  }
  y += big_h + 20;
  // The shot is at least 300 pixels tall, however few rows it has.
  shot.height = std::max(y, 300.0f);
  return shot;
}

// Sums each line rounded to cents, so the total equals the sum of the amounts ticket_rows prints.
std::int64_t ticket_total(const Ticket& ticket) {
  std::int64_t sum = 0;
  for (const auto& line : ticket.lines) {
    sum += round_cents(line.qty * static_cast<double>(line.price_cents));
  }
  return sum;
}

std::vector<std::string> ticket_rows(const Ticket& ticket) {
  // plain drops the dollar sign: 4850 gives "48.50".
  auto plain = [](std::int64_t cents) { return money_text(cents).substr(cents < 0 ? 2 : 1); };
  std::vector<std::string> rows;
  rows.push_back(ticket.store);
  rows.push_back("RFC: EAL850101AB1");
  if (ticket.folio) rows.push_back("Folio: " + *ticket.folio);
  rows.push_back("Fecha: 12/03/2024  10:42");
  rows.push_back("--------------------------------");
  for (const auto& line : ticket.lines) {
    const std::int64_t amount = round_cents(line.qty * static_cast<double>(line.price_cents));
    // With qty_lines, a "qty x price" row comes before the name only when the quantity is not 1.
    // Otherwise each item is one row with quantity, name, price and amount.
    if (ticket.qty_lines) {
      if (line.qty != 1) {
        rows.push_back(fmt::format("{} x {}", cell_qty(line.qty), plain(line.price_cents)));
      }
      rows.push_back(fmt::format("{}  {}", line.name, money_text(amount)));
    } else {
      rows.push_back(fmt::format("{}  {}  {}  {}", cell_qty(line.qty), line.name,
                                 plain(line.price_cents), plain(amount)));
    }
  }
  rows.push_back("--------------------------------");
  const std::int64_t total = ticket_total(ticket);
  rows.push_back("TOTAL  " + money_text(total));
  if (ticket.paid_cents) {
    rows.push_back("EFECTIVO  " + money_text(*ticket.paid_cents));
    // Change is printed only when payment exceeds the total, so exact payment shows no CAMBIO row.
    if (*ticket.paid_cents > total)
      rows.push_back("CAMBIO  " + money_text(*ticket.paid_cents - total));
  }
  rows.push_back("");
  rows.push_back("Gracias por su compra");
  return rows;
}

}  // namespace mercavo::fixtures
