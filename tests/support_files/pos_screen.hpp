#pragma once
// A picture of a point-of-sale sale screen, drawn like the Java POS programs shops use: title
// bar, tool buttons, the product search line, the sale table with the columns "Cant.",
// "Descripción", "Precio" and "Importe" and, below it, the article counter and the total.

#include <string>
#include <vector>

#include "base/bgra_image.hpp"

namespace mercavo::test {

struct PosScreenLine {
  std::string qty;  // as shown, e.g. "2" or "1.500"
  std::string name;
  std::string price;   // e.g. "$18.50"
  std::string amount;  // e.g. "$37.00"
};

struct PosScreen {
  std::vector<PosScreenLine> lines;
  std::string articles = "0";  // the counter below the table
  std::string total = "$0.00";
  double font_size = 13;  // table and header text, in pixels
  std::uint32_t width = 1366;
  std::uint32_t height = 768;
};

// Where the table's header row was drawn, in pixels.
struct PosScreenHeader {
  double left = 0;      // left of the "Cant." text
  double top = 0;       // top of the header texts' ink
  double baseline = 0;  // baseline of the header texts
};

BgraImage render_pos_screen(const PosScreen& screen, PosScreenHeader* header = nullptr);

// A sale of a few lines with a total, the screen most tests read.
PosScreen sample_pos_screen();

}  // namespace mercavo::test
