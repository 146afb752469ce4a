// pos-corpus: writes sale screens of many looks, each with the cart it shows, for the reading
// accuracy tests. Every screen comes from one seed alone, so the same seed always gives the same
// screen, byte for byte.
//
// Usage: pos-corpus [--faces FAMILY,...] OUT_FOLDER SEED...
//        pos-corpus --receipts OUT_FOLDER SEED...   (receipts printed as pictures: receipts.cpp)
//
// Each seed gives OUT_FOLDER/screen-SEED.json, a sale file for sicar-simulado: the window title,
// its size, the drawing ("screen": background and a list of rectangles and one-line texts) and
// the expected read ("program", "expected": items with name, code, qty, price and amount in
// cents, and the total in cents). Screen looks vary with the seed: font family (sans, serif and
// monospaced faces of DejaVu, Liberation, Noto, FreeFont and Croscore), text of 11 to 16 px,
// light or dark theme, zebra rows, grid lines, a dark or light header band, a selected row, money
// with or without "$", thousands separators, decimal comma, one-digit and weighed quantities,
// long names on two lines, a total in a dark box, window sizes from 1024×768 to 1920×1080 and
// header and total words from the built-in profiles' keyword lists. Seeds 1 to 44 keep these
// looks, so their screens stay byte for byte; later seeds add condensed and narrow faces (DejaVu
// Condensed, Nimbus Sans and its narrow face, Nimbus Roman and Mono), text down to 10 px and light
// text on dark zebra rows. With --faces the screens are drawn in the faces named instead: how
// faces kept out of the corpus are measured.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corpus_words.hpp"
#include "receipts.hpp"

namespace {

using nlohmann::json;
using namespace corpus;

struct Font {
  std::string family;
  bool mono;
};

const std::vector<Font> kFonts = {
    {"DejaVu Sans", false},
    {"DejaVu Serif", false},
    {"DejaVu Sans Mono", true},
    {"Liberation Sans", false},
    {"Liberation Serif", false},
    {"Liberation Mono", true},
    {"Noto Sans", false},
    {"Noto Serif", false},
    {"Noto Sans Mono", true},
    {"FreeSans", false},
    {"FreeSerif", false},
    {"FreeMono", true},
    {"Arimo", false},
    {"Tinos", false},
    {"Cousine", true},
};

// Faces of the later seeds' screens.
const std::vector<Font> kMoreFonts = {
    {"DejaVu Sans Condensed", false}, {"DejaVu Serif Condensed", false},
    {"Nimbus Sans Narrow", false},    {"Nimbus Sans", false},
    {"Nimbus Roman", false},          {"Nimbus Mono PS", true},
};

// Faces named on the command line, to draw every screen in instead (none: the corpus's own).
std::vector<Font> chosen_faces;

const std::vector<std::pair<int, int>> kSizes = {{1024, 768}, {1280, 720}, {1280, 800}, {1366, 768},
                                                 {1440, 900}, {1600, 900}, {1920, 1080}};

std::string hex(unsigned rgb) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06X", rgb & 0xFFFFFFu);
  return buffer;
}

struct Theme {
  unsigned background, text, zebra, grid, header_band, header_text, selected, selected_text,
      total_box, total_text, title_band, title_text;
};

Theme make_theme(Random& r, bool dark, bool dark_header) {
  Theme t{};
  if (dark) {
    t.background = r.pick(std::vector<unsigned>{0x1E1F22, 0x263238, 0x202530, 0x2B2B2B});
    t.text = r.pick(std::vector<unsigned>{0xE8E8E8, 0xFFFFFF, 0xD0D4D8});
    t.zebra = t.background + 0x0B0B0B;
    t.grid = 0x4A4F55;
    t.header_band =
        dark_header ? r.pick(std::vector<unsigned>{0x0D47A1, 0x37474F, 0x101214}) : 0x3A3F45;
    t.header_text = 0xFFFFFF;
    t.selected = r.pick(std::vector<unsigned>{0x3875D7, 0x0B5394, 0x5C6BC0});
    t.selected_text = 0xFFFFFF;
  } else {
    t.background = r.pick(std::vector<unsigned>{0xFFFFFF, 0xF7F7F7, 0xFFFFFF, 0xF2F5F8});
    t.text = r.pick(std::vector<unsigned>{0x111111, 0x222222, 0x333333, 0x1A237E});
    t.zebra = r.pick(std::vector<unsigned>{0xEEF3F8, 0xF0F0F0, 0xE8F5E9});
    t.grid = r.pick(std::vector<unsigned>{0xC8C8C8, 0xB0BEC5, 0xD6D6D6});
    if (dark_header) {
      t.header_band =
          r.pick(std::vector<unsigned>{0x1F3A5F, 0x2E7D32, 0x37474F, 0x8B1E1E, 0x263238});
      t.header_text = 0xFFFFFF;
    } else {
      t.header_band = r.pick(std::vector<unsigned>{0xD9D9D9, 0xE3E8EE, 0xCFD8DC});
      t.header_text = 0x111111;
    }
    const bool yellow = r.chance(25);
    t.selected =
        yellow ? 0xFFD54F : r.pick(std::vector<unsigned>{0x3875D7, 0x0078D7, 0x2F5597, 0xC62828});
    t.selected_text = yellow ? 0x111111 : 0xFFFFFF;
  }
  t.total_box = r.pick(std::vector<unsigned>{0x1F3A5F, 0x000000, 0x1B5E20, 0x37474F});
  t.total_text = r.pick(std::vector<unsigned>{0xFFFFFF, 0x76FF03, 0xFFEB3B});
  t.title_band = r.pick(std::vector<unsigned>{0x1F3A5F, 0x263238, 0x004D40, 0x4A148C});
  t.title_text = 0xFFFFFF;
  return t;
}

struct Drawing {
  json shapes = json::array();
  std::string font;
  void rect(double x, double y, double w, double h, unsigned color) {
    shapes.push_back({{"rect", {std::lround(x), std::lround(y), std::lround(w), std::lround(h)}},
                      {"color", hex(color)}});
  }
  void text(const std::string& t, double x, double y, int px, unsigned color, bool bold = false,
            bool right = false) {
    json s = {{"text", t}, {"x", std::lround(x)}, {"y", std::lround(y)},
              {"px", px},  {"font", font},        {"color", hex(color)}};
    if (bold) s["bold"] = true;
    if (right) s["align"] = "right";
    shapes.push_back(std::move(s));
  }
};

// Splits a name at spaces into lines of at most `limit` characters (code points).
std::vector<std::string> wrap_name(const std::string& name, std::size_t limit) {
  auto length = [](const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find(' ', start);
    if (end == std::string::npos) end = name.size();
    const std::string word = name.substr(start, end - start);
    if (!line.empty() && length(line) + 1 + length(word) > limit) {
      lines.push_back(line);
      line = word;
    } else {
      line = line.empty() ? word : line + " " + word;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  // A line of the name holds a word (two letters or more): a line of only "500 g" reads as no
  // part of a name, so the word before it comes down with it.
  auto has_word = [](const std::string& text) {
    int letters = 0;
    for (unsigned char c : text) {
      if (c == ' ') {
        letters = 0;
      } else if (std::isalpha(c) || c >= 0xC0) {
        if (++letters >= 2) return true;
      }
    }
    return false;
  };
  for (std::size_t k = 1; k < lines.size(); ++k) {
    for (std::size_t space;
         !has_word(lines[k]) && (space = lines[k - 1].rfind(' ')) != std::string::npos;) {
      lines[k] = lines[k - 1].substr(space + 1) + " " + lines[k];
      lines[k - 1].resize(space);
    }
  }
  return lines;
}

json make_screen(std::uint64_t seed) {
  Random r(seed);
  const bool sicar = r.chance(40);
  const auto [width, height] = r.pick(kSizes);
  // The first 44 seeds keep the first looks; later ones add faces, smaller text and dark rows.
  const bool more_looks = seed > 44;
  std::vector<Font> fonts = kFonts;
  if (more_looks) fonts.insert(fonts.end(), kMoreFonts.begin(), kMoreFonts.end());
  if (!chosen_faces.empty()) fonts = chosen_faces;
  const Font font = r.pick(fonts);
  const int px = more_looks ? r.range(10, 16) : r.range(11, 16);
  const bool dark = r.chance(30);
  const bool dark_header = dark || r.chance(55);
  const Theme theme = make_theme(r, dark, dark_header);
  const bool zebra = r.chance(50);
  // Later seeds: zebra rows of a light screen may be dark with light text (their own stream of
  // numbers, so the rest of the screen is as the seed always drew it).
  Random more(seed ^ 0x5EEDull);
  const bool dark_rows = more_looks && zebra && !dark && more.chance(35);
  const unsigned dark_row =
      more.pick(std::vector<unsigned>{0x37474F, 0x263238, 0x1F3A5F, 0x4E342E});
  const unsigned dark_row_text = more.pick(std::vector<unsigned>{0xFFFFFF, 0xECEFF1, 0xFFF59D});
  const bool grid = r.chance(50);
  const bool total_box = r.chance(50);
  Money money;
  money.comma = r.chance(25);
  money.dollar = r.chance(70);
  money.thousands = r.chance(60);
  money.space_after_dollar = money.dollar && r.chance(15);
  const bool wrap = !sicar && r.chance(50);

  // Header words, one per column, from the profiles' keyword lists.
  std::string qty_word, desc_word, price_word, amount_word, total_word;
  if (sicar) {
    qty_word = r.pick(std::vector<std::string>{"Cant.", "Cantidad", "CANT."});
    desc_word = r.pick(std::vector<std::string>{"Descripción", "DESCRIPCIÓN", "Descripcion"});
    price_word = r.pick(std::vector<std::string>{"Precio", "PRECIO", "Precio"});
    amount_word = r.pick(std::vector<std::string>{"Importe", "IMPORTE"});
    total_word = r.pick(std::vector<std::string>{"TOTAL", "Total", "TOTAL:"});
  } else {
    qty_word = r.pick(std::vector<std::string>{"Cant.", "Cantidad", "Cnt", "Pzas", "Piezas",
                                               "Unid.", "Unidades"});
    desc_word = r.pick(std::vector<std::string>{"Descripción", "Producto", "Artículo", "Concepto",
                                                "Nombre", "Detalle"});
    price_word = r.pick(std::vector<std::string>{"Precio", "P.Unit", "P.U.", "Valor", "PRECIO"});
    amount_word =
        r.pick(std::vector<std::string>{"Importe", "Monto", "Subtotal", "Total", "IMPORTE"});
    total_word =
        r.pick(std::vector<std::string>{"TOTAL", "Total:", "A PAGAR", "Total a pagar", "TOTAL:"});
  }

  Drawing d;
  d.font = font.family;
  const double char_w = (font.mono ? 0.62 : 0.58) * px;  // generous average advance
  const double line_h = std::ceil(px * 1.25);

  // Title band with the program's name.
  const double title_h = r.range(36, 52);
  d.rect(0, 0, width, title_h, theme.title_band);
  const std::string shop =
      sicar ? "SICAR Punto de Venta"
            : r.pick(std::vector<std::string>{"Caja 1 - Abarrotes Lupita", "Punto de Venta Express",
                                              "Tienda San José - Ventas"});
  d.text(shop, 16, (title_h - 1.25 * 18) / 2, 18, theme.title_text, true);

  // Search line: a label and an empty box.
  const double search_y = title_h + 14;
  d.text(r.pick(std::vector<std::string>{"Buscar producto:", "Código:", "Clave o nombre:"}), 16,
         search_y + 4, px, dark ? theme.text : 0x333333);
  d.rect(16 + 18 * char_w, search_y, 320, line_h + 8, dark ? 0x3A3F45 : 0xFFFFFF);
  d.rect(16 + 18 * char_w, search_y + line_h + 8, 320, 1, theme.grid);

  // Columns. The description column is narrow on screens with wrapped names.
  const double left = 16;
  const double qty_w = std::max(qty_word.size() + 2.0, 7.0) * char_w;
  const double money_w = 12.5 * char_w;
  const double desc_chars = wrap ? r.range(24, 32) : r.range(42, 56);
  const double desc_w = desc_chars * char_w;
  const double table_right = std::min<double>(width - 16, left + qty_w + desc_w + 2 * money_w + 40);
  const double amount_right = table_right - 10;
  const double price_right = amount_right - money_w - 10;
  const double desc_left = left + qty_w;
  const double qty_x = left + 8;

  // Header band.
  const double header_y = search_y + line_h + 30;
  const double header_h = std::round(line_h + r.range(10, 16));
  d.rect(left, header_y, table_right - left, header_h, theme.header_band);
  const double header_text_y = header_y + (header_h - line_h) / 2;
  const bool header_bold = r.chance(60);
  d.text(qty_word, qty_x, header_text_y, px, theme.header_text, header_bold);
  d.text(desc_word, desc_left + 4, header_text_y, px, theme.header_text, header_bold);
  d.text(price_word, price_right, header_text_y, px, theme.header_text, header_bold, true);
  d.text(amount_word, amount_right, header_text_y, px, theme.header_text, header_bold, true);

  // Footer: the article counter and the total.
  const int total_px = static_cast<int>(std::lround(px * (1.4 + 0.1 * r.range(0, 6))));
  const double footer_h = total_px * 1.25 + 40;
  const double footer_top = height - footer_h - 12;

  // Rows.
  const double row_h = std::round(line_h + r.range(8, 14));
  const double two_line_h = std::round(2 * line_h + r.range(8, 12));
  const double table_top = header_y + header_h;
  const double room = footer_top - 12 - table_top;
  int count = r.range(3, 14);
  json expected_items = json::array();
  json items = json::array();
  std::int64_t total = 0;
  int articles = 0;

  struct Row {
    std::vector<std::string> lines;  // name lines (code first for two-line rows)
    std::string qty, price, amount;
    double height;
  };
  std::vector<Row> rows;
  double used = 0;
  for (int i = 0; i < count; ++i) {
    auto [weighed, name, thousandths] = draw_item(r);
    const bool long_name = wrap && r.chance(45);
    if (long_name) name += " " + r.pick(kLongTails);
    std::int64_t price = r.chance(12) ? r.range(1000, 45000) * 10 : r.range(350, 49990);
    if (r.chance(50)) price = price / 50 * 50;
    if (price == 0) price = 50;
    const std::int64_t amount = (price * thousandths + 500) / 1000;
    Row row;
    std::string code;
    if (sicar) {
      code = r.chance(70)
                 ? std::to_string(750000000000ll + static_cast<long long>(r.next() % 9999999999ll))
                 : std::string("SKU") + std::to_string(r.range(1000, 99999));
      row.lines = {code, name};
      row.height = two_line_h;
    } else {
      // At most two lines: the table's rows are told apart by their amounts, drawn in the middle
      // of each row, and a name of more lines would reach into the neighbouring rows.
      const auto limit = static_cast<std::size_t>(desc_chars) - 2;
      row.lines = wrap_name(name, limit);
      while (row.lines.size() > 2) {
        name = name.substr(0, name.rfind(' '));
        row.lines = wrap_name(name, limit);
      }
      row.height =
          row.lines.size() > 1 ? std::round(row.lines.size() * line_h + r.range(8, 12)) : row_h;
    }
    if (used + row.height > room) break;
    used += row.height;
    row.qty = qty_text(thousandths, weighed, money.comma);
    row.price = money_text(price, money);
    row.amount = money_text(amount, money);
    rows.push_back(row);
    json e = {{"name", name}, {"qty", thousandths / 1000.0}, {"price", price}, {"amount", amount}};
    if (sicar) e["code"] = code;
    expected_items.push_back(e);
    items.push_back(
        {{"qty", row.qty}, {"name", name}, {"price", row.price}, {"amount", row.amount}});
    total += amount;
    articles += weighed ? 1 : thousandths / 1000;
  }
  count = static_cast<int>(rows.size());
  const int selected = count > 0 && r.chance(65) ? r.range(0, count - 1) : -1;

  double y = table_top;
  for (int i = 0; i < count; ++i) {
    const Row& row = rows[static_cast<std::size_t>(i)];
    unsigned text = theme.text;
    if (i == selected) {
      d.rect(left, y, table_right - left, row.height, theme.selected);
      text = theme.selected_text;
    } else if (zebra && i % 2 == 1) {
      d.rect(left, y, table_right - left, row.height, dark_rows ? dark_row : theme.zebra);
      if (dark_rows) text = dark_row_text;
    }
    const double n = static_cast<double>(row.lines.size());
    const double first_line = y + (row.height - n * line_h) / 2;
    for (std::size_t k = 0; k < row.lines.size(); ++k)
      d.text(row.lines[k], desc_left + 4, first_line + k * line_h, px, text);
    const double mid = y + (row.height - line_h) / 2;
    d.text(row.qty, qty_x, mid, px, text);
    d.text(row.price, price_right, mid, px, text, false, true);
    d.text(row.amount, amount_right, mid, px, text, false, true);
    y += row.height;
    if (grid) d.rect(left, y - 1, table_right - left, 1, theme.grid);
  }
  if (grid) {
    const double bottom = std::max(y, table_top + 2 * row_h);
    for (double x : {desc_left - 2, price_right - money_w, amount_right - money_w, table_right - 1})
      d.rect(x, table_top, 1, bottom - table_top, theme.grid);
  }

  // Footer.
  d.rect(left, footer_top, table_right - left, 2, theme.grid);
  const std::string counter = "Artículos: " + std::to_string(articles);
  d.text(counter, left + 8, footer_top + 20, px + 2, dark ? theme.text : 0x333333);
  const std::string total_text = money_text(total, money);
  const double total_w = (total_word.size() + total_text.size() + 4) * total_px * 0.62;
  const double total_h = total_px * 1.25 + 16;
  const double total_right = amount_right;
  if (total_box) {
    d.rect(total_right - total_w - 16, footer_top + 12, total_w + 24, total_h, theme.total_box);
    d.text(total_word, total_right - total_w - 4, footer_top + 20, total_px, theme.total_text,
           true);
    d.text(total_text, total_right, footer_top + 20, total_px, theme.total_text, true, true);
  } else {
    const unsigned color = dark ? theme.text : 0x111111;
    d.text(total_word, total_right - total_w - 4, footer_top + 20, total_px, color, true);
    d.text(total_text, total_right, footer_top + 20, total_px, color, true, true);
  }

  json screen = {
      {"title", sicar ? "SICAR Punto de Venta - Venta" : shop},
      {"program", sicar ? "sicar" : "generic"},
      {"items", items},
      {"total", total_text},
      {"articles", articles},
      {"screen",
       {{"width", width},
        {"height", height},
        {"background", hex(theme.background)},
        {"shapes", d.shapes}}},
      {"expected", {{"items", expected_items}, {"total", total}}},
      {"looks",
       {{"font", font.family},
        {"px", px},
        {"dark", dark},
        {"dark_header", dark_header},
        {"zebra", zebra},
        {"grid", grid},
        {"selected", selected},
        {"total_box", total_box},
        {"dollar", money.dollar},
        {"thousands", money.thousands},
        {"comma", money.comma},
        {"wrap", wrap}}},
  };
  if (more_looks) screen["looks"]["dark_rows"] = dark_rows;
  return screen;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--faces") {
    const std::string list = argv[2];
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      const std::string family = list.substr(start, end - start);
      if (!family.empty())
        chosen_faces.push_back({family, family.find("Mono") != std::string::npos});
      start = end + 1;
    }
    first = 3;
  }
  const bool receipts = argc > first && std::string(argv[first]) == "--receipts";
  if (receipts) ++first;
  if (argc < first + 2) {
    std::fprintf(stderr, "uso: pos-corpus [--faces FAMILIA,...] [--receipts] CARPETA SEMILLA...\n");
    return 2;
  }
  const std::string folder = argv[first];
  for (int i = first + 1; i < argc; ++i) {
    const std::uint64_t seed = std::stoull(argv[i]);
    const std::string name = (receipts ? "/receipt-" : "/screen-") + std::to_string(seed) + ".json";
    std::ofstream out(folder + name);
    out << (receipts ? corpus::make_receipt(seed) : make_screen(seed)).dump(1) << '\n';
    if (!out) {
      std::fprintf(stderr, "pos-corpus: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
