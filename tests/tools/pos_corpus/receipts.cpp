// Receipts printed as pictures: a POS program draws the whole ticket into a picture and sends it
// to a thermal printer as an ESC/POS bit image, or prints it through a driver as an EMF page
// holding one bitmap. Each receipt comes from one seed alone.
//
// A receipt file holds the paper (58 or 80 mm at 180 or 203 dpi, its width in dots), the face
// (monospaced or proportional, regular or bold, its size in dots), how it is printed ("raster":
// one GS v 0 image; "raster_bands": GS v 0 images of a few rows each; "bit_image": ESC * bands;
// "emf" and "emf_grey": an EMF page with a black-and-white or a grey bitmap), whether a
// black-and-white print is drawn smooth and cut at a darkness (the grey at which it turns black)
// or drawn without smoothing, the lines to draw (pieces of text at positions in dots, rules and
// bars), the text rows the receipt shows, and the sale it shows: items (name, quantity, unit price
// and amount in cents), total and folio.

#include "receipts.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "corpus_words.hpp"

namespace corpus {
namespace {

using nlohmann::json;

struct Face {
  std::string family;
  bool mono;
  double advance;    // a generous average advance, in em, for fitting names
  bool bold = true;  // the face has a bold style (a drawn-over one would be wider)
};

const std::vector<Face> kFaces = {
    {"DejaVu Sans Mono", true, 0.61}, {"Liberation Mono", true, 0.6},
    {"Cousine", true, 0.6},           {"Noto Mono", true, 0.6, false},
    {"FreeMono", true, 0.6},          {"Nimbus Mono PS", true, 0.6},
    {"DejaVu Sans", false, 0.62},     {"DejaVu Sans Condensed", false, 0.56},
    {"Liberation Sans", false, 0.58}, {"Arimo", false, 0.58},
    {"Noto Sans", false, 0.6},        {"FreeSans", false, 0.58},
    {"Nimbus Sans", false, 0.58},     {"Nimbus Sans Narrow", false, 0.48},
    {"Tinos", false, 0.55},           {"DejaVu Serif Condensed", false, 0.58},
};

struct Paper {
  int mm;
  int dpi;
  int dots;  // printable width, a whole number of bytes
};

const std::vector<Paper> kPapers = {{80, 203, 576}, {80, 180, 512}, {58, 203, 384}, {58, 180, 336}};

const std::vector<std::string> kShops = {
    "ABARROTES LA ESPERANZA", "MINISUPER SAN JOSÉ", "TIENDA DOÑA LUPITA", "FARMACIA DEL ÁNGEL",
    "CREMERÍA LOS ÁLAMOS",    "CARNICERÍA EL TORO", "PAPELERÍA MÉXICO",   "MISCELÁNEA LA ÚNICA",
};
const std::vector<std::string> kStreets = {"Av. Juárez 120, Col. Centro", "Calle Morelos 45",
                                           "Blvd. Díaz Ordaz 1801", "Av. Hidalgo 7, Local 3"};
const std::vector<std::string> kCashiers = {"María Núñez", "José Ángel Peña", "Sofía Muñoz",
                                            "Raúl Ibáñez"};

std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(std::max(n, 0)), c);
}

// Code points of a UTF-8 text.
int length(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool has_letters(const std::string& word) {
  return std::any_of(word.begin(), word.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
  });
}

// The name cut at a word to at most `limit` characters, as receipts cut long names; a number or
// unit left alone at the end goes too, so that the name still ends in a word.
std::string fit_name(const std::string& name, int limit) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find(' ', start);
    if (end == std::string::npos) end = name.size();
    words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  std::size_t taken = 0;
  for (; taken < words.size(); ++taken) {
    const std::string next = out.empty() ? words[taken] : out + " " + words[taken];
    if (length(next) > limit) break;
    out = next;
  }
  if (taken == 0) {  // one long word: its first characters
    std::size_t end = 0;
    for (int n = 0; end < words[0].size() && n < limit; ++n) do
        ++end;
      while (end < words[0].size() && (static_cast<unsigned char>(words[0][end]) & 0xC0) == 0x80);
    return words[0].substr(0, end);
  }
  // A size cut from its unit ("Leche 1") would read as a quantity: the name ends in a word
  // of two letters or more.
  while (taken > 1 && (!has_letters(words[taken - 1]) || length(words[taken - 1]) < 2)) {
    --taken;
    out.resize(out.size() - words[taken].size() - 1);
  }
  return out;
}

// A line of pieces at positions in dots.
struct Line {
  int offset = 0;  // the margin
  json pieces = json::array();
  int px = 0;
  bool bold = false;
  void add(const std::string& text, double x, const char* align) {
    pieces.push_back({{"text", text}, {"x", std::lround(x) + offset}, {"align", align}});
  }
};

struct Receipt {
  json lines = json::array();
  json rows = json::array();  // the text rows the receipt shows
  void add(const Line& line) {
    lines.push_back({{"pieces", line.pieces}, {"px", line.px}, {"bold", line.bold}});
    std::string row;
    for (const auto& piece : line.pieces) {
      const std::string text = piece["text"];
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      if (!row.empty()) row += "  ";
      row += text;
    }
    rows.push_back(row);
  }
  void rule(int thickness) { lines.push_back({{"rule", thickness}}); }
  void bars(const std::string& pattern) { lines.push_back({{"bars", pattern}}); }
  void gap(int dots) { lines.push_back({{"gap", dots}}); }
};

}  // namespace

json make_receipt(std::uint64_t seed) {
  Random r(seed ^ 0x7EC1E17ull);
  const Paper paper = r.pick(kPapers);
  const Face face = r.pick(kFaces);
  const bool bold_body = r.chance(15) && face.bold;
  const std::string printing =
      r.pick(std::vector<std::string>{"raster", "raster_bands", "bit_image", "emf", "emf_grey"});
  // A black-and-white print is drawn without smoothing (as into a one-bit bitmap), or drawn
  // smooth and cut at a darkness past mid grey (a thin stroke that half covers a dot prints).
  const bool smooth = r.chance(50);
  const int threshold = r.range(140, 180);
  const bool qty_first = r.chance(65);
  Money money;
  money.dollar = r.chance(60);
  money.thousands = r.chance(60);
  Money total_money = money;
  total_money.dollar = money.dollar || r.chance(50);

  // Size: monospaced faces fill a whole number of characters across (advances are whole dots
  // once hinted), and small prints run to 17 dots. A margin is left on either side.
  const int margin = r.range(0, 12);
  const int width = paper.dots - 2 * margin;
  int px = 0, columns = 0;
  auto columns_at = [&](int size) {
    return static_cast<int>(width / std::round(size * face.advance));
  };
  if (face.mono) {
    columns = paper.mm == 80 ? r.pick(std::vector<int>{40, 42, 44, 48})
                             : r.pick(std::vector<int>{28, 30, 32});
    px = std::clamp(static_cast<int>(std::floor(width / (columns * face.advance))), 16, 26);
    while (px > 16 && columns_at(px) < columns) --px;
    columns = columns_at(px);
  } else {
    px = r.range(17, paper.mm == 80 ? 26 : 22);
  }
  const double em = px;
  const double advance = face.advance * em;
  Receipt receipt;
  auto centred = [&](const std::string& text, int size, bool bold) {
    Line line{margin};
    line.px = size;
    line.bold = bold && face.bold;
    line.add(text, width / 2.0, "center");
    receipt.add(line);
  };
  auto left = [&](const std::string& text) {
    Line line{margin};
    line.px = px;
    line.bold = bold_body;
    line.add(text, 0, "left");
    receipt.add(line);
  };
  // A label at the left edge and a value at the right one; a line too long for the paper is
  // printed in the body size, and then with the first word of its label alone.
  auto left_right = [&](std::string label, const std::string& value, int size, bool bold) {
    auto fits = [&](int dots) {
      if (face.mono) return length(label) + length(value) + 2 <= columns_at(dots);
      return (length(label) + length(value)) * 0.62 * dots + 1.5 * dots <= width;
    };
    if (!fits(size)) size = px;
    if (!fits(size)) label = label.substr(0, label.find(' '));
    Line line{margin};
    line.px = size;
    line.bold = bold && face.bold;
    if (face.mono) {
      const int room = columns_at(size);
      line.add(label + repeat(' ', room - length(label) - length(value)) + value, 0, "left");
    } else {
      line.add(label, 0, "left");
      if (!value.empty()) line.add(value, width, "right");
    }
    receipt.add(line);
  };
  auto separator = [&] {
    if (face.mono && r.chance(70)) {
      left(repeat(r.chance(50) ? '-' : '=', columns));
    } else {
      receipt.rule(r.range(1, 3));
    }
  };

  // Header.
  const std::string shop = r.pick(kShops);
  centred(shop, static_cast<int>(std::lround(px * (1.15 + 0.05 * r.range(0, 5)))), true);
  centred(r.pick(kStreets), px, bold_body);
  if (r.chance(60))
    centred("RFC: " + std::string(r.chance(50) ? "AES010101ABC" : "XAXX010101000"), px, bold_body);
  if (r.chance(40))
    centred("Tel. (55) " + std::to_string(r.range(1000, 9999)) + "-" +
                std::to_string(r.range(1000, 9999)),
            px, bold_body);
  receipt.gap(r.range(4, 14));
  std::string folio;
  switch (r.range(0, 3)) {
    case 0: {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%06d", r.range(1, 99999));
      folio = buffer;
      break;
    }
    case 1:
      folio = std::string(1, static_cast<char>('A' + r.range(0, 5))) + "-" +
              std::to_string(r.range(1000, 99999));
      break;
    default:
      folio = std::to_string(r.range(100, 999999));
      break;
  }
  const std::string folio_label = r.pick(
      std::vector<std::string>{"Folio:", "Folio", "No. Venta:", "Venta No.", "Ticket:", "Nota:"});
  const std::string date = "Fecha: " + std::to_string(r.range(10, 28)) + "/" +
                           (r.chance(50) ? "06" : "12") + "/2026 " +
                           std::to_string(r.range(10, 21)) + ":" + std::to_string(r.range(10, 59));
  if (r.chance(50)) {
    left_right(folio_label + " " + folio, "", px, bold_body);
    left(date);
  } else {
    left(date);
    left_right(folio_label + " " + folio, "", px, bold_body);
  }
  left("Cajero: " + r.pick(kCashiers));
  separator();

  // Items. Narrow paper often leaves the unit price out: the amount and the quantity give it.
  bool with_price = paper.mm == 80 ? r.chance(85) : r.chance(30);
  const int count = r.range(3, 14);
  json expected_items = json::array();
  struct Item {
    std::string qty, name, price, amount;
    double quantity;
    std::int64_t price_cents, amount_cents;
  };
  std::vector<Item> items;
  std::int64_t total = 0;
  int articles = 0;
  bool any_weighed = false;
  for (int i = 0; i < count; ++i) {
    auto [weighed, name, thousandths] = draw_item(r);
    any_weighed = any_weighed || weighed;
    std::int64_t price = r.chance(12) ? r.range(1000, 45000) * 10 : r.range(350, 49990);
    if (price > 100000) thousandths = std::min(thousandths, 2000);
    if (r.chance(50)) price = price / 50 * 50;
    if (price == 0) price = 50;
    const std::int64_t amount = (price * thousandths + 500) / 1000;
    items.push_back({qty_text(thousandths, weighed, false), name, money_text(price, money),
                     money_text(amount, money), thousandths / 1000.0, price, amount});
    total += amount;
    articles += weighed ? 1 : thousandths / 1000;
  }

  // Columns: the widest money text sets the money columns; the name takes what is left.
  std::size_t money_chars = 0;
  for (const Item& item : items)
    money_chars = std::max({money_chars, item.price.size(), item.amount.size()});
  const std::string qty_head = r.pick(std::vector<std::string>{"CANT", "Cant.", "CANT."});
  const std::string name_head =
      r.pick(std::vector<std::string>{"DESCRIPCIÓN", "Descripción", "ARTÍCULO", "PRODUCTO"});
  const std::string price_head = r.pick(std::vector<std::string>{"P.U.", "PRECIO", "P.UNIT"});
  const std::string amount_head = r.pick(std::vector<std::string>{"IMPORTE", "IMP."});
  int qty_chars = any_weighed ? 5 : 2;
  for (const Item& item : items) qty_chars = std::max(qty_chars, length(item.qty));
  if (face.mono) {
    qty_chars = std::max(qty_chars, length(qty_head));
    const int money_w = static_cast<int>(money_chars) + 2;
    // Too narrow a paper for the price: the amount alone.
    if (columns - qty_chars - 1 - 2 * money_w < 12) with_price = false;
    const int name_w = columns - qty_chars - 1 - (with_price ? 2 : 1) * money_w;
    auto row = [&](const std::string& qty, const std::string& name, const std::string& price,
                   const std::string& amount) {
      const std::string p = with_price ? repeat(' ', money_w - length(price)) + price : "";
      const std::string a = repeat(' ', money_w - length(amount)) + amount;
      const std::string n = name + repeat(' ', name_w - length(name));
      if (qty_first) return qty + repeat(' ', qty_chars - length(qty)) + " " + n + p + a;
      return n + " " + repeat(' ', qty_chars - length(qty)) + qty + p + a;
    };
    for (Item& item : items) item.name = fit_name(item.name, name_w - 1);
    left(row(qty_head,
             name_head.substr(
                 0, name_head.size() > static_cast<std::size_t>(name_w) - 1 ? 4 : name_head.size()),
             price_head, amount_head));
    for (const Item& item : items) left(row(item.qty, item.name, item.price, item.amount));
  } else {
    const double digit = 0.6 * em;
    const double money_w = static_cast<double>(money_chars) * digit + 0.9 * em;
    const double qty_w = qty_chars * digit + 0.9 * em;
    const double amount_right = width;
    const double price_right = amount_right - money_w;
    if (price_right - 2 * money_w - qty_w < 10 * advance) with_price = false;
    const double last_money_left = with_price ? price_right - money_w : price_right;
    const double qty_right = last_money_left;
    const double name_x = qty_first ? qty_w : 0;
    const double name_right = qty_first ? last_money_left : qty_right - qty_w;
    const int name_chars = static_cast<int>(std::floor((name_right - name_x - 0.6 * em) / advance));
    for (Item& item : items) item.name = fit_name(item.name, name_chars);
    auto row = [&](const std::string& qty, const std::string& name, const std::string& price,
                   const std::string& amount) {
      Line line{margin};
      line.px = px;
      line.bold = bold_body;
      if (qty_first) {
        line.add(qty, 0, "left");
        line.add(name, name_x, "left");
      } else {
        line.add(name, 0, "left");
        line.add(qty, qty_right, "right");
      }
      if (with_price) line.add(price, price_right, "right");
      line.add(amount, amount_right, "right");
      receipt.add(line);
    };
    row(qty_head, name_chars < length(name_head) + 1 ? "DESC." : name_head, price_head,
        amount_head);
    for (const Item& item : items) row(item.qty, item.name, item.price, item.amount);
  }
  for (const Item& item : items) {
    // Without a printed price the reader can only derive it, as the parser does.
    const std::int64_t price =
        with_price ? item.price_cents
                   : static_cast<std::int64_t>(
                         std::round(static_cast<double>(item.amount_cents) / item.quantity));
    expected_items.push_back({{"name", item.name},
                              {"qty", item.quantity},
                              {"price", price},
                              {"amount", item.amount_cents}});
  }
  separator();

  // Totals and payment.
  if (r.chance(50)) {
    const std::int64_t subtotal = (total * 100 + 58) / 116;
    left_right("SUBTOTAL", money_text(subtotal, total_money), px, bold_body);
    left_right("IVA 16%", money_text(total - subtotal, total_money), px, bold_body);
  }
  const std::string total_label =
      r.pick(std::vector<std::string>{"TOTAL:", "TOTAL", "Total a pagar:", "TOTAL M.N."});
  const int total_px =
      r.chance(50) ? px : static_cast<int>(std::lround(px * (1.2 + 0.1 * r.range(0, 4))));
  left_right(total_label, money_text(total, total_money), total_px, true);
  if (r.chance(70)) {
    const std::int64_t step = r.pick(std::vector<std::int64_t>{5000, 10000, 50000});
    const std::int64_t paid = (total + step - 1) / step * step;
    left_right("Efectivo", money_text(paid, total_money), px, bold_body);
    left_right("Cambio", money_text(paid - total, total_money), px, bold_body);
  }
  receipt.gap(r.range(6, 16));
  if (r.chance(50)) left("Artículos: " + std::to_string(articles));
  centred(r.pick(std::vector<std::string>{"¡Gracias por su compra!", "Gracias por su preferencia",
                                          "Vuelva pronto"}),
          px, bold_body);
  if (r.chance(35)) {
    std::string pattern;
    for (char c : folio) pattern += std::to_string((c * 7 + 3) % 4 + 1) + std::to_string(c % 3 + 1);
    receipt.bars(pattern);
  }

  // Raster bands of a few rows each, as some drivers send an image.
  const int band_rows = r.range(24, 255);
  return {
      {"program", "generic"},
      {"paper", {{"mm", paper.mm}, {"dpi", paper.dpi}, {"width", paper.dots}}},
      {"face", {{"family", face.family}, {"mono", face.mono}, {"px", px}, {"bold", bold_body}}},
      {"printing", printing},
      {"band_rows", band_rows},
      {"threshold", threshold},
      {"smooth", smooth},
      {"lines", receipt.lines},
      {"rows", receipt.rows},
      {"expected", {{"items", expected_items}, {"total", total}, {"folio", folio}}},
  };
}

}  // namespace corpus
