/*
 * Tests how detect_screen_layout turns positioned text boxes from a sale screen into a table grid
 * and a cart, and also tests find_table_header, learn_header_keyword and is_total_candidate. Boxes
 * come from one of two sources. The fixtures lay out a generated sale and report where they put
 * things. mini_header and add_row use hand-chosen coordinates, so every expected grid value can be
 * recomputed by hand. expect_sale compares a whole read against a fixture's lines. Profiles are
 * built fresh for each call and then changed field by field (require_total, qty_sum, two_line,
 * learned) to reach each branch.
 */
#include "layout/screen_layout.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/builtin_profiles.hpp"
#include "support_files/float_values.hpp"
#include "support_files/screen_fixtures.hpp"

namespace mercavo {
namespace {

using fixtures::ScreenShot;
using std::nullopt;
// Expected bottom_y when no stop or total line lies below the header. It is also the size used for
// boxes whose derived values overflow.
constexpr float kMaxFloat = std::numeric_limits<float>::max();
using test::kInf;
using test::kNaN;

// The default height of 12 becomes the header height, which scales every banded distance in these
// tests; the default width is 40.
TextItem w(std::string text, float x, float y, float width = 40, float height = 12) {
  return TextItem{std::move(text), x, y, width, height};
}

// A small table drawn by hand, with exact geometry:
//   Cant. x 20..60, Descripción x 150..240, Precio x 400..450, Importe x 500..560, all y 100, h 12.
// So: qty_x 40, desc_x 195, desc_left_edge 62, desc_right 396, price_x 425, price_left 310,
// amount_x 530, amount_left 477.5, left_x -100; table words have centres below 114.4.
std::vector<TextItem> mini_header() {
  // Centres are x plus half the width: 20+20=40, 150+45=195, 400+25=425 and 500+30=530. The
  // expected price_left of 310 and amount_left of 477.5 equal (195+425)/2 and (425+530)/2.
  // desc_right of 396 lies 4 pixels left of the price header's left edge.
  return {w("Cant.", 20, 100), w("Descripción", 150, 100, 90), w("Precio", 400, 100, 50),
          w("Importe", 500, 100, 60)};
}

// One product row at top y: quantity, name words, price and amount (empty texts are not drawn).
void add_row(std::vector<TextItem>& items, float y, const std::string& qty,
             const std::vector<std::string>& name, const std::string& price,
             const std::string& amount) {
  // The quantity spans x 60..68, leaving a 4-pixel gap before the first name word at 72. Name
  // words are 30 wide with 3-pixel gaps, so the second word starts at 105. The price centres at
  // 440 and the amount at 540.
  if (!qty.empty()) items.push_back(w(qty, 60, y, 8));
  float x = 72;
  for (const auto& word : name) {
    items.push_back(w(word, x, y, 30));
    x += 33;
  }
  if (!price.empty()) items.push_back(w(price, 420, y));
  if (!amount.empty()) items.push_back(w(amount, 520, y));
}

GridProfile plain_profile() {
  // A fresh copy per call, so a test may change fields without affecting other tests.
  GridProfile profile = build_generic_profile();
  return profile;
}

void expect_sale(const LayoutRead& read, const fixtures::SaleScreen& screen, bool codes,
                 const std::string& label) {
  // Sizes are asserted first because the loop below indexes items and codes by the fixture's line
  // index.
  ASSERT_EQ(read.cart.items.size(), screen.lines.size()) << label;
  ASSERT_EQ(read.cart.codes.size(), screen.lines.size()) << label;
  for (std::size_t i = 0; i < screen.lines.size(); ++i) {
    const auto& want = screen.lines[i];
    const auto& got = read.cart.items[i];
    EXPECT_EQ(got.name, want.name) << label << " item " << i;
    // Quantities are compared as formatted text, with the fixture's string first parsed by stod,
    // so equal values written differently still match.
    EXPECT_EQ(fixtures::qty_text(got.qty), fixtures::qty_text(std::stod(want.qty)))
        << label << " item " << i;
    ASSERT_TRUE(got.price_cents) << label << " item " << i;
    EXPECT_EQ(fixtures::money_text(*got.price_cents), want.price) << label << " item " << i;
    EXPECT_EQ(fixtures::money_text(got.amount_cents), want.amount) << label << " item " << i;
    if (codes) {
      EXPECT_EQ(read.cart.codes[i], want.code) << label << " item " << i;
    } else {
      EXPECT_EQ(read.cart.codes[i], nullopt) << label << " item " << i;
    }
  }
  // The cart total must equal the fixture's sum of line amounts. The remaining checks require a
  // plain sale with no folio, no payment screen and nothing left unread.
  EXPECT_EQ(read.cart.total_cents, fixtures::amounts_sum(screen.lines)) << label;
  EXPECT_EQ(read.cart.folio, nullopt);
  EXPECT_FALSE(read.cart.payment_screen);
  EXPECT_EQ(read.cart.unparsed_money_rows, 0u);
  EXPECT_FALSE(read.cart.partial);
}

TEST(DetectScreenLayout, SicarScreens) {
  // Each item count runs with both box styles. With code lines on and wrap_chars at 100, every
  // item is expected to take exactly two lines, a code line with the name below it. The counter on
  // screen must equal qty_sum.
  for (std::size_t n : {1u, 2u, 12u, 40u}) {
    for (auto boxes : {fixtures::BoxStyle::ocr, fixtures::BoxStyle::accessibility}) {
      auto screen = fixtures::sample_sale(n);
      screen.code_lines = true;
      screen.wrap_chars = 100;
      screen.boxes = boxes;
      const ScreenShot shot = fixtures::layout_sale_screen(screen);
      const std::string label = fmt::format("{} items, boxes {}", n, static_cast<int>(boxes));
      const auto read = detect_screen_layout(shot.items, build_sicar_profile(),
                                             ImageSize{shot.width, shot.height});
      ASSERT_TRUE(read) << label;
      expect_sale(*read, screen, true, label);
      EXPECT_DOUBLE_EQ(read->cart.qty_sum.value_or(-1), std::stod(*screen.counter)) << label;
      EXPECT_EQ(read->lines_per_item, std::vector<std::uint64_t>(n, 2)) << label;
      EXPECT_EQ(shot.row_lines, read->lines_per_item) << label;
      EXPECT_EQ(read->name_below, std::vector<bool>(n, true)) << label;
    }
  }
}

TEST(DetectScreenLayout, GenericScreensWithWrappedNames) {
  // Both headers are read by the generic profile with no image size. Lines per item must follow
  // the fixture's row_lines, which vary where names wrap.
  for (const auto& header : {fixtures::kGenericHeader, fixtures::kSicarHeader}) {
    for (std::size_t n : {1u, 10u, 40u}) {
      auto screen = fixtures::sample_sale(n, header);
      const ScreenShot shot = fixtures::layout_sale_screen(screen);
      const std::string label = fmt::format("{} items under {}", n, header[1]);
      const auto read = detect_screen_layout(shot.items, build_generic_profile(), nullopt);
      ASSERT_TRUE(read) << label;
      expect_sale(*read, screen, false, label);
      EXPECT_EQ(read->cart.qty_sum, nullopt) << label;  // the generic profile reads no counter
      EXPECT_EQ(read->lines_per_item, shot.row_lines) << label;
    }
  }
}

TEST(DetectScreenLayout, GridOfTheHandDrawnHeader) {
  auto items = mini_header();
  add_row(items, 150, "2", {"Coca", "Cola"}, "$15.00", "$30.00");
  // The row below the header only gives the grid some table words. The expected values are those
  // worked out above mini_header, and bottom_y stays at the float maximum because nothing stops
  // the table.
  const auto grid = find_table_header(items, plain_profile());
  ASSERT_TRUE(grid);
  EXPECT_FLOAT_EQ(grid->header_y, 100);
  EXPECT_FLOAT_EQ(grid->header_h, 12);
  EXPECT_EQ(grid->qty_x, 40);
  EXPECT_FLOAT_EQ(grid->desc_x, 195);
  EXPECT_FLOAT_EQ(grid->desc_left, 62);
  EXPECT_FLOAT_EQ(grid->desc_left_edge, 62);
  EXPECT_FLOAT_EQ(grid->desc_right, 396);
  EXPECT_EQ(grid->price_x, 425);
  EXPECT_FLOAT_EQ(grid->price_left, 310);
  EXPECT_FLOAT_EQ(grid->amount_x, 530);
  EXPECT_FLOAT_EQ(grid->amount_left, 477.5);
  EXPECT_FLOAT_EQ(grid->left_x, -100);
  EXPECT_EQ(grid->bottom_y, kMaxFloat);
}

TEST(FindTableHeader, Anchors) {
  struct Case {
    std::string label;
    std::vector<TextItem> items;
    std::optional<float> header_y;
  };
  // Each case gives the expected header top, or nullopt. A header needs a description word plus a
  // word to its right. Among candidate rows, more header kinds beat a higher row, and a tie in
  // kinds goes to the upper row even when it is listed later. Words whose tops lie within 8 pixels
  // form one row, and that row's top is the smallest, 96.
  const Case cases[] = {
      {"a description word alone is no header",
       {w("Descripción", 150, 100, 90), w("Existencia", 400, 100, 60)},
       nullopt},
      {"quantity and description words are",
       {w("Cant.", 20, 100), w("Descripción", 150, 100, 90), w("Existencia", 400, 100, 60)},
       100},
      {"equal kind counts: the upper row wins",
       {w("Descripción", 150, 300, 90), w("Importe", 500, 300), w("Descripción", 150, 100, 90),
        w("Importe", 500, 100)},
       100},
      {"more kinds win over the upper row",
       {w("Descripción", 150, 100, 90), w("Importe", 500, 100), w("Cant.", 20, 300),
        w("Descripción", 150, 300, 90), w("Importe", 500, 300)},
       300},
      {"a row within 8 pixels even with small words",
       {w("Cant.", 20, 103, 40, 4), w("Descripción", 150, 100, 90, 4), w("Importe", 500, 96)},
       96},
      {"no word right of the description: no amount header",
       {w("Cant.", 20, 100), w("Descripción", 150, 100, 90)},
       nullopt},
      {"no items", {}, nullopt},
  };
  for (const Case& c : cases) {
    const auto grid = find_table_header(c.items, plain_profile());
    EXPECT_EQ(grid.has_value(), c.header_y.has_value()) << c.label;
    if (grid && c.header_y) {
      EXPECT_FLOAT_EQ(grid->header_y, *c.header_y) << c.label;
    }
  }
}

TEST(FindTableHeader, PriceLeftOfTheDescriptionIsIgnored) {
  const std::vector<TextItem> items = {w("Precio", 10, 100, 50), w("Descripción", 150, 100, 90),
                                       w("Importe", 500, 100, 60)};
  // With Precio left of the description it is not taken as the price column, so price_left and
  // amount_left both become 500 - 1.5 × 60 = 410. The description becomes the leftmost column,
  // with its edge three widths left of its x: 150 - 270 = -120.
  const auto grid = find_table_header(items, plain_profile());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->price_x, nullopt);
  EXPECT_FLOAT_EQ(grid->price_left, 500 - 1.5f * 60);
  EXPECT_FLOAT_EQ(grid->amount_left, 500 - 1.5f * 60);
  EXPECT_EQ(grid->qty_x, nullopt);
  EXPECT_FLOAT_EQ(grid->desc_left_edge, 150 - 3 * 90);  // the description is the left column
  EXPECT_FLOAT_EQ(grid->desc_right, 500 - 4);           // Importe is its right neighbour
}

TEST(FindTableHeader, BottomIsTheFirstStopOrTotalLineBelow) {
  auto items = mini_header();
  items.push_back(w("TOTAL", 400, 400));
  items.push_back(w("Notas", 20, 300));
  items.push_back(w("Total", 400, 110));  // within 2 header heights: still the header's
  // Notas at 300 ends the table before TOTAL at 400 does. Total at 110 lies within 2 × 12 pixels
  // of the header top at 100, so it is not taken as a stop.
  const auto grid = find_table_header(items, plain_profile());
  ASSERT_TRUE(grid);
  EXPECT_FLOAT_EQ(grid->bottom_y, 300);
}

TEST(DetectScreenLayout, WithoutStopLineEveryWordBelowIsTable) {
  auto items = mini_header();
  add_row(items, 150, "", {"Coca"}, "", "$18.00");
  add_row(items, 5000, "", {"Pan"}, "", "$8.50");
  // The row at y 5000 is still read as a table row because bottom_y stays at the float maximum.
  // With no total label, the total is nullopt.
  const auto read = detect_screen_layout(items, plain_profile(), nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->grid.bottom_y, kMaxFloat);
  ASSERT_EQ(read->cart.items.size(), 2u);
  EXPECT_EQ(read->cart.items[1].name, "Pan");
  EXPECT_EQ(read->cart.total_cents, nullopt);
}

TEST(DetectScreenLayout, OneAmountBandEndsOneAndAHalfHeaderHeightsBelowIt) {
  // The amount's centre is 156; header height 12: the band ends at 156 + 18 = 174.
  for (const auto& [extra_cy, joined] : {std::pair{173.5f, true}, std::pair{174.5f, false}}) {
    auto items = mini_header();
    add_row(items, 150, "", {"Coca"}, "", "$18.00");
    // Light's top is extra_cy - 6 and its height is 12, so its centre is exactly extra_cy. At
    // 173.5 it falls inside the band and joins the name. At 174.5 it falls outside and, having no
    // amount, forms no item.
    items.push_back(w("Light", 72, extra_cy - 6, 30));
    const auto read = detect_screen_layout(items, plain_profile(), nullopt);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->cart.items.size(), 1u);
    EXPECT_EQ(read->cart.items[0].name, joined ? "Coca Light" : "Coca") << extra_cy;
    EXPECT_EQ(read->lines_per_item, std::vector<std::uint64_t>{joined ? 2u : 1u}) << extra_cy;
  }
}

TEST(DetectScreenLayout, DescriptionStart) {
  struct Case {
    std::string label;
    std::vector<TextItem> row;
    float desc_left;
    std::string name;
    double qty;
  };
  // Every row gets an amount at x 520 and no price. A short number right before the first word is
  // a quantity and stays out of the name. Numbers of three or more digits, and a leading 0
  // followed by a digit, join the name, while a lone 0 is a quantity of 0. The 34-pixel gap from
  // 38 to 72 stops the walk, yet 2 is still read as the quantity.
  const Case cases[] = {
      {"a close quantity before the words is not the description",
       {w("2", 60, 150, 8), w("Coca", 72, 150, 30), w("Cola", 105, 150, 30)},
       72,
       "Coca Cola",
       2},
      {"a number of 3 or more digits is a product code",
       {w("7501", 30, 150, 38), w("Coca", 72, 150, 30)},
       30,
       "7501 Coca",
       1},
      {"0 and a digit is a product code",
       {w("05", 56, 150, 12), w("Coca", 72, 150, 30)},
       56,
       "05 Coca",
       1},
      {"a lone 0 is a quantity", {w("0", 60, 150, 8), w("Coca", 72, 150, 30)}, 72, "Coca", 0},
      {"a word before the name starts it",
       {w("x", 60, 150, 8), w("Coca", 72, 150, 30)},
       60,
       "x Coca",
       1},
      {"a wide gap stops the walk", {w("2", 30, 150, 8), w("Coca", 72, 150, 30)}, 72, "Coca", 2},
  };
  for (const Case& c : cases) {
    auto items = mini_header();
    items.insert(items.end(), c.row.begin(), c.row.end());
    items.push_back(w("$18.00", 520, 150));
    const auto read = detect_screen_layout(items, plain_profile(), nullopt);
    ASSERT_TRUE(read) << c.label;
    EXPECT_FLOAT_EQ(read->grid.desc_left, c.desc_left) << c.label;
    EXPECT_FLOAT_EQ(read->grid.desc_left_edge, 62) << c.label;
    ASSERT_EQ(read->cart.items.size(), 1u) << c.label;
    EXPECT_EQ(read->cart.items[0].name, c.name) << c.label;
    EXPECT_DOUBLE_EQ(read->cart.items[0].qty, c.qty) << c.label;
  }
}

TEST(DetectScreenLayout, DescriptionEdgeIsTheMedianStart) {
  auto items = mini_header();
  add_row(items, 150, "", {"Coca"}, "", "$1.00");
  add_row(items, 180, "", {"Pan"}, "", "$1.00");
  add_row(items, 210, "", {"Leche"}, "", "$1.00");
  // add_row with an empty quantity and price pushes only the name word and the amount, so after
  // the four header words the names sit at indexes 4, 6 and 8.
  items[6].x = 90;  // Pan
  items[8].x = 80;  // Leche: starts 72, 90, 80, sorted 72, 80, 90, element 1
  const auto read = detect_screen_layout(items, plain_profile(), nullopt);
  ASSERT_TRUE(read);
  EXPECT_FLOAT_EQ(read->grid.desc_left, 80);
}

TEST(DetectScreenLayout, Quantity) {
  struct Case {
    std::string qty, price, amount;
    double expected;
  };
  // A quantity of 0, or one far from amount over price, is replaced by that ratio: 30/10 = 3. A
  // zero amount gives 0. With no quantity the ratio is used, so 10/3 gives 3.333. With no price or
  // a zero price, the quantity stays 1 or as read. For I2 and 100000, the result 12 is the ratio
  // of $12.00 to $1.00. price_cents is present exactly when a price was drawn.
  const Case cases[] = {
      {"3", "$10.00", "$30.00", 3},
      {"30", "$10.00", "$30.00", 3},  // far above twice the amount: read from the amount
      {"4", "$10.00", "$30.00", 4},   // within half the amount
      {"0", "$10.00", "$30.00", 3},
      {"2", "$10.00", "$0.00", 0},
      {"", "", "$30.00", 1},
      {"", "", "$0.00", 0},
      {"", "$10.00", "$25.00", 2.5},
      {"", "$3.00", "$10.00", 3.333},
      {"2", "", "$30.00", 2},
      {"2", "$0.00", "$30.00", 2},
      {"0.750", "$159.00", "$119.25", 0.75},
      {"I2", "$1.00", "$12.00", 12},
      {"100000", "$1.00", "$12.00", 12},  // no valid quantity
  };
  for (const Case& c : cases) {
    auto items = mini_header();
    add_row(items, 150, c.qty, {"Coca"}, c.price, c.amount);
    const auto read = detect_screen_layout(items, plain_profile(), nullopt);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->cart.items.size(), 1u) << c.qty << " " << c.price << " " << c.amount;
    EXPECT_DOUBLE_EQ(read->cart.items[0].qty, c.expected)
        << c.qty << " " << c.price << " " << c.amount;
    EXPECT_EQ(read->cart.items[0].price_cents.has_value(), !c.price.empty());
  }
}

TEST(DetectScreenLayout, QuantityColumnRightOfTheDescription) {
  const std::vector<TextItem> header = {w("Descripción", 20, 100, 90), w("Cant.", 300, 100),
                                        w("Precio", 400, 100, 50), w("Importe", 500, 100, 60)};
  auto items = header;
  // Cant. centres at 320 here. Both 3 (centre 334, 14 away) and 9 (centre 294, 26 away) lie right
  // of the description, and the one nearer 320 is taken as the quantity. 7501 ends at 50, 3 pixels
  // before Coca, so the name walk takes it in and desc_left becomes 20.
  items.push_back(w("7501", 20, 150, 30));  // close before the name: the walk reaches it
  items.push_back(w("Coca", 53, 150, 30));
  items.push_back(w("3", 330, 150, 8));
  items.push_back(w("9", 290, 150, 8));  // right of the description too, farther from qty_x
  items.push_back(w("$10.00", 420, 150));
  items.push_back(w("$30.00", 520, 150));
  const auto read = detect_screen_layout(items, plain_profile(), nullopt);
  ASSERT_TRUE(read);
  EXPECT_FLOAT_EQ(read->grid.desc_left, 20);  // no quantity test at the row start
  ASSERT_EQ(read->cart.items.size(), 1u);
  EXPECT_DOUBLE_EQ(read->cart.items[0].qty, 3);
}

TEST(DetectScreenLayout, TotalLabels) {
  struct Case {
    std::string label;
    std::vector<TextItem> footer;
    std::optional<std::int64_t> total;
  };
  // Footers sit well below the row at 150, and every case expects one item, so no footer word
  // joins the table. A taller label beats an equal-ranked one, and an equal-height tie keeps the
  // first. When two amounts share the line right of the label, the one listed first is taken,
  // whatever its distance. A label with no amount to its right yields to the next label. Amounts
  // that rise above the label's top, or are taller than the label, still match.
  const Case cases[] = {
      {"only Total counts, not Subtotal",
       {w("Subtotal", 400, 300, 60), w("$100.00", 520, 300), w("Total", 400, 330, 60),
        w("$116.00", 520, 330)},
       11600},
      {"the taller label wins",
       {w("TOTAL", 400, 300, 60, 24), w("$60.00", 520, 306), w("Total", 400, 340, 60),
        w("$50.00", 520, 340)},
       6000},
      {"equal heights: the first label keeps it",
       {w("TOTAL", 400, 300, 60), w("$60.00", 520, 300), w("Total", 400, 340, 60),
        w("$50.00", 520, 340)},
       6000},
      {"the token nearest the label",
       {w("TOTAL", 300, 300, 60), w("$7.00", 420, 300), w("$9.00", 520, 300)},
       700},
      {"the walk right of the label follows the list order",
       {w("TOTAL", 300, 300, 60), w("$9.00", 520, 300), w("$7.00", 420, 300)},
       900},
      {"a split amount is joined",
       {w("TOTAL", 400, 300, 60), w("$71", 500, 300, 20), w(".00", 522, 300, 15)},
       7100},
      {"a label without an amount is skipped",
       {w("Total", 400, 300, 60), w("TOTAL", 400, 330, 60), w("$5.00", 520, 330)},
       500},
      {"nothing right of the label", {w("$5.00", 300, 300), w("Total", 400, 300, 60)}, nullopt},
      {"an amount whose \"$\" rises above the label's top",
       {w("Total", 400, 300, 60, 14), w("$116.00", 520, 297, 60, 20)},
       11600},
      {"an amount in a larger face than its label",
       {w("Total", 400, 300, 60, 12), w("$80.00", 520, 292, 60, 26)},
       8000},
  };
  for (const Case& c : cases) {
    auto items = mini_header();
    add_row(items, 150, "1", {"Coca"}, "$5.00", "$5.00");
    items.insert(items.end(), c.footer.begin(), c.footer.end());
    const auto read = detect_screen_layout(items, plain_profile(), nullopt);
    ASSERT_TRUE(read) << c.label;
    EXPECT_EQ(read->cart.total_cents, c.total) << c.label;
    EXPECT_EQ(read->cart.items.size(), 1u) << c.label;  // the footer is not table text
  }
}

// A short price header aligned right above wider prices ("P.U."): the price's middle lies left
// of the description's right edge (the price header's left), and the price is still no part of
// the name. A name word left of the price column keeps its place even when it reads as the
// price.
TEST(DetectScreenLayout, APriceLeftOfItsShortHeaderIsNotInTheName) {
  // P.U. is 20 wide at x 430, so the price column's left edge is near 430, while $2,579.00 centres
  // at 415, left of it. It must still be read as the price, with the name ending at pavo. In the
  // second row, 12.00 sits right after Vela at x 105, far left of the price column, and must stay
  // in the name.
  std::vector<TextItem> items = {w("Cant.", 20, 100), w("Descripción", 150, 100, 90),
                                 w("P.U.", 430, 100, 20), w("Importe", 500, 100, 60)};
  items.push_back(w("1.5", 60, 150, 16));
  items.push_back(w("Jamón", 72, 150, 30));
  items.push_back(w("de", 105, 150, 14));
  items.push_back(w("pavo", 122, 150, 26));
  items.push_back(w("$2,579.00", 380, 150, 70));
  items.push_back(w("$3,868.50", 490, 150, 70));
  items.push_back(w("1", 60, 180, 8));
  items.push_back(w("Vela", 72, 180, 30));
  items.push_back(w("12.00", 105, 180, 30));
  items.push_back(w("$12.00", 400, 180, 50));
  items.push_back(w("$12.00", 510, 180, 50));
  const auto read = detect_screen_layout(items, plain_profile(), nullopt);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->cart.items.size(), 2u);
  EXPECT_EQ(read->cart.items[0].name, "Jamón de pavo");
  EXPECT_EQ(read->cart.items[0].price_cents, 257900);
  EXPECT_EQ(read->cart.items[0].amount_cents, 386850);
  EXPECT_EQ(read->cart.items[1].name, "Vela 12.00");
  EXPECT_EQ(read->cart.items[1].price_cents, 1200);
}

TEST(DetectScreenLayout, RequiredTotal) {
  auto items = mini_header();
  add_row(items, 150, "1", {"Coca"}, "$5.00", "$5.00");
  GridProfile profile = plain_profile();
  // With require_total set, a sale without a readable total makes the whole detection fail,
  // instead of returning a cart without a total.
  profile.require_total = true;
  EXPECT_FALSE(detect_screen_layout(items, profile, nullopt));
  items.push_back(w("TOTAL", 400, 300, 60));
  items.push_back(w("$5.00", 520, 300));
  const auto read = detect_screen_layout(items, profile, nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->cart.total_cents, 500);
}

TEST(DetectScreenLayout, ScreenCounter) {
  struct Case {
    std::string label;
    std::vector<TextItem> footer;
    std::optional<double> counter;
  };
  // Each footer is read with qty_sum on, then with it off. Numbers on the top line are preferred,
  // and among them the leftmost: 4 at y 301 and 7 at y 302 share a line, and 4 lies further left.
  // Words with a dollar sign, and words in the amount column (8 centres at 544, past amount_left
  // 477.5), are skipped. 0 and 1,000,000 are rejected.
  const Case cases[] = {
      {"the number beside the label", {w("Artículos:", 20, 300, 60), w("3", 85, 300, 8)}, 3},
      {"the top line, then the leftmost",
       {w("Artículos:", 20, 300, 60), w("7", 150, 302, 8), w("4", 85, 301, 8), w("9", 30, 330, 8)},
       4},
      {"dollar words and the amount column are left out",
       {w("Artículos:", 20, 300, 60), w("$2", 85, 290, 15), w("8", 540, 280, 8),
        w("2.5", 90, 300, 15)},
       2.5},
      {"zero is no counter", {w("Artículos:", 20, 300, 60), w("0", 85, 300, 8)}, nullopt},
      {"a million is no counter",
       {w("Artículos:", 20, 300, 60), w("1,000,000", 85, 300, 50)},
       nullopt},
      {"no number", {w("Artículos:", 20, 300, 60)}, nullopt},
  };
  for (const Case& c : cases) {
    auto items = mini_header();
    add_row(items, 150, "1", {"Coca"}, "$5.00", "$5.00");
    items.insert(items.end(), c.footer.begin(), c.footer.end());
    GridProfile profile = plain_profile();
    profile.qty_sum = true;
    const auto read = detect_screen_layout(items, profile, nullopt);
    ASSERT_TRUE(read) << c.label;
    EXPECT_EQ(read->cart.qty_sum, c.counter) << c.label;
    profile.qty_sum = false;
    EXPECT_EQ(detect_screen_layout(items, profile, nullopt)->cart.qty_sum, nullopt) << c.label;
  }
}

TEST(DetectScreenLayout, TwoLineRowsGiveCodes) {
  // two_line makes each item a code line above its name line. The first amount's centre of 158
  // lies between the code at 150 and the name at 166. A code line holding spaces gives no code but
  // still makes a two-line item. Leche, with nothing above it, gets one line and name_below false.
  GridProfile profile = plain_profile();
  profile.two_line = true;
  auto items = mini_header();
  items.push_back(w("7501055300075", 72, 144, 80, 12));
  items.push_back(w("Coca", 72, 160, 30));
  items.push_back(w("Cola", 105, 160, 30));
  items.push_back(w("$18.00", 520, 152));
  items.push_back(w("code with spaces", 72, 200, 90));
  items.push_back(w("Pan", 72, 216, 30));
  items.push_back(w("$8.50", 520, 208));
  items.push_back(w("Leche", 72, 258, 30));
  items.push_back(w("$25.00", 520, 258));
  const auto read = detect_screen_layout(items, profile, nullopt);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->cart.items.size(), 3u);
  EXPECT_EQ(read->cart.items[0].name, "Coca Cola");
  EXPECT_EQ(read->cart.codes[0], "7501055300075");
  EXPECT_EQ(read->cart.items[1].name, "Pan");
  EXPECT_EQ(read->cart.codes[1], nullopt);  // the line above holds spaces
  EXPECT_EQ(read->cart.codes[2], nullopt);  // no line above
  EXPECT_EQ(read->name_below, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(read->lines_per_item, (std::vector<std::uint64_t>{2, 2, 1}));
}

TEST(DetectScreenLayout, BandWithoutWordKeepsItsLineCount) {
  auto items = mini_header();
  add_row(items, 150, "1", {"Coca"}, "$5.00", "$5.00");
  // The second band's only word, 123, gives no item. lines_per_item still holds an entry for that
  // band, while name_below and codes hold one entry per item.
  add_row(items, 180, "", {"123"}, "", "$7.00");
  const auto read = detect_screen_layout(items, plain_profile(), nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->cart.items.size(), 1u);
  EXPECT_EQ(read->lines_per_item, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_EQ(read->name_below.size(), 1u);
  EXPECT_EQ(read->cart.codes.size(), 1u);
}

TEST(DetectScreenLayout, LearnedEdges) {
  struct Case {
    float fraction;
    bool used;
  };
  // Learned fractions are multiplied by the image width of 800, and are used only when strictly
  // between 0 and 1 and not NaN: 0.5 gives 400 and 0.001 gives 0.8. Otherwise the values from
  // mini_header come back: 396, 310, 477.5, and desc_left 72 from Coca. desc_left_edge stays 62
  // either way.
  const Case cases[] = {{0.5f, true},  {0.0f, false}, {1.0f, false}, {-0.2f, false},
                        {1.5f, false}, {kNaN, false}, {0.001f, true}};
  auto items = mini_header();
  add_row(items, 150, "1", {"Coca"}, "$5.00", "$5.00");
  for (const Case& c : cases) {
    GridProfile profile = plain_profile();
    profile.learned = Learned{};
    profile.learned->desc_right = c.fraction;
    profile.learned->price_left = c.fraction;
    profile.learned->amount_left = c.fraction;
    profile.learned->desc_left = c.fraction;
    const auto read = detect_screen_layout(items, profile, ImageSize{800, 600});
    ASSERT_TRUE(read) << c.fraction;
    const float width_fraction = c.fraction * 800;
    EXPECT_FLOAT_EQ(read->grid.desc_right, c.used ? width_fraction : 396) << c.fraction;
    EXPECT_FLOAT_EQ(read->grid.price_left, c.used ? width_fraction : 310) << c.fraction;
    EXPECT_FLOAT_EQ(read->grid.amount_left, c.used ? width_fraction : 477.5f) << c.fraction;
    EXPECT_FLOAT_EQ(read->grid.desc_left, c.used ? width_fraction : 72) << c.fraction;
    EXPECT_FLOAT_EQ(read->grid.desc_left_edge, 62) << c.fraction;
  }
  // Without an image size (or with an unusable one) the learned layout is not used.
  GridProfile profile = plain_profile();
  profile.learned = Learned{};
  profile.learned->desc_right = 0.5f;
  // A learned fraction also needs a usable image size. A missing size, or one whose width is NaN,
  // zero or infinite, makes desc_right fall back to 396.
  for (auto size : {std::optional<ImageSize>{}, std::optional<ImageSize>{ImageSize{kNaN, 600}},
                    std::optional<ImageSize>{ImageSize{0, 600}},
                    std::optional<ImageSize>{ImageSize{kInf, kInf}}}) {
    EXPECT_FLOAT_EQ(detect_screen_layout(items, profile, size)->grid.desc_right, 396);
  }
}

TEST(DetectScreenLayout, LearnedLayoutOfAScaledScreen) {
  // A calibration on an 800-pixel window, used on a 1200-pixel one.
  auto screen = fixtures::sample_sale(6);
  const ScreenShot small = fixtures::layout_sale_screen(screen);
  Learned learned;
  // These are fractions of the 800-pixel width, with desc_left moved 6 pixels into the column. The
  // same sale is then laid out 1200 wide and read with these fractions.
  learned.desc_left = (small.desc_left + 6) / small.width;
  learned.desc_right = small.price_left / small.width;
  learned.price_left = small.price_left / small.width;
  learned.amount_left = small.amount_left / small.width;
  GridProfile profile = build_generic_profile();
  profile.learned = learned;

  screen.width = 1200;
  const ScreenShot large = fixtures::layout_sale_screen(screen);
  const auto read =
      detect_screen_layout(large.items, profile, ImageSize{large.width, large.height});
  ASSERT_TRUE(read);
  EXPECT_FLOAT_EQ(read->grid.amount_left, *learned.amount_left * 1200);
  expect_sale(*read, screen, false, "scaled");
}

TEST(DetectScreenLayout, LearnedTotalPosition) {
  // The total's label is misread, so only the learned position finds its amount.
  auto screen = fixtures::sample_sale(3);
  // With the misread label, the plain read finds no total, so the learned total_at point, given as
  // fractions of width and height, must recover it. A shift of 0.04 of the height still finds it,
  // 0.06 does not, and without an image size the point cannot be placed.
  screen.total_label = "T0TAL";
  const ScreenShot shot = fixtures::layout_sale_screen(screen);
  GridProfile profile = build_generic_profile();
  ASSERT_TRUE(detect_screen_layout(shot.items, profile, ImageSize{shot.width, shot.height}));
  EXPECT_EQ(detect_screen_layout(shot.items, profile, ImageSize{shot.width, shot.height})
                ->cart.total_cents,
            nullopt);

  struct Case {
    float dy;  // offset of the learned point, in fractions of the height
    std::optional<ImageSize> size;
    bool found;
  };
  const Case cases[] = {{0, ImageSize{shot.width, shot.height}, true},
                        {0.04f, ImageSize{shot.width, shot.height}, true},
                        {0.06f, ImageSize{shot.width, shot.height}, false},
                        {0, nullopt, false}};
  for (const Case& c : cases) {
    profile.learned = Learned{};
    profile.learned->total_at =
        std::pair{shot.total_cx / shot.width, shot.total_cy / shot.height + c.dy};
    const auto read = detect_screen_layout(shot.items, profile, c.size);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cart.total_cents,
              c.found ? std::optional(fixtures::amounts_sum(screen.lines)) : nullopt)
        << c.dy;
  }
}

TEST(DetectScreenLayout, NonFiniteBoxesAreLeftOut) {
  auto screen = fixtures::sample_sale(8);
  screen.code_lines = true;
  screen.wrap_chars = 100;
  const ScreenShot shot = fixtures::layout_sale_screen(screen);
  const auto clean = detect_screen_layout(shot.items, build_sicar_profile(), nullopt);
  ASSERT_TRUE(clean);

  auto noisy = shot.items;
  // Each word gets four boxes, each with one non-finite field among x, y, width and height. A
  // wholly infinite box is also inserted at the front of the list. The noisy read must match the
  // clean one in item count, total and counter.
  for (const std::string text : {"Descripción", "Importe", "TOTAL", "$99.00", "Coca", "2"}) {
    noisy.push_back(TextItem{text, kNaN, 300, 40, 12});
    noisy.push_back(TextItem{text, 100, kInf, 40, 12});
    noisy.push_back(TextItem{text, 520, 300, -kInf, 12});
    noisy.push_back(TextItem{text, 520, 300, 40, kNaN});
    noisy.insert(noisy.begin(), TextItem{text, -kInf, -kInf, kInf, kInf});
  }
  const auto read = detect_screen_layout(noisy, build_sicar_profile(), nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->cart.items.size(), clean->cart.items.size());
  EXPECT_EQ(read->cart.total_cents, clean->cart.total_cents);
  EXPECT_EQ(read->cart.qty_sum, clean->cart.qty_sum);

  // Finite but huge boxes overflow the derived values to infinities. Alone they make no sale;
  // beside a real one they are left out like the non-finite ones.
  std::vector<TextItem> huge = mini_header();
  // Every header box is as wide as the largest float, and the total label and amount sit at the
  // extremes. Their derived values overflow, and they must not yield a sale even with a huge image
  // size.
  for (auto& item : huge) item.width = kMaxFloat;
  huge.push_back(w("Total", kMaxFloat, kMaxFloat, kMaxFloat, kMaxFloat));
  huge.push_back(w("$1.00", -kMaxFloat, kMaxFloat, kMaxFloat, kMaxFloat));
  EXPECT_FALSE(detect_screen_layout(huge, build_sicar_profile(), ImageSize{kMaxFloat, kMaxFloat}));
  auto mixed = shot.items;
  mixed.push_back(w("Total", kMaxFloat, kMaxFloat, kMaxFloat, kMaxFloat));
  mixed.push_back(w("$1.00", -kMaxFloat, kMaxFloat, kMaxFloat, kMaxFloat));
  mixed.push_back(w("Coca", 100, 300, kMaxFloat, 12));
  const auto beside = detect_screen_layout(mixed, build_sicar_profile(), nullopt);
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->cart.items.size(), clean->cart.items.size());
  EXPECT_EQ(beside->cart.total_cents, clean->cart.total_cents);
  EXPECT_EQ(beside->cart.qty_sum, clean->cart.qty_sum);
}

TEST(DetectScreenLayout, WordsOnTheTotalLineNarrowerThanAPixelEnd) {
  // next_item_on_line from a box narrower than a pixel can return the box itself, or two boxes
  // can point at each other: the walk right of the label takes each word once and ends.
  for (float width : {0.0f, 0.3f, -5.0f}) {
    auto items = mini_header();
    add_row(items, 150, "1", {"Coca"}, "$5.00", "$5.00");
    // Duplicate amounts, and two TOTAL labels half a pixel apart, give boxes that can point at
    // themselves or each other. The expected total of 500 shows the walk ended and took the
    // amount.
    items.push_back(w("$5.00", 400, 300, width));
    items.push_back(w("$5.00", 400, 300, width));
    items.push_back(w("TOTAL", 400, 300, width));
    items.push_back(w("TOTAL", 399.5f, 300, width));
    const auto read = detect_screen_layout(items, plain_profile(), nullopt);
    ASSERT_TRUE(read) << width;
    EXPECT_EQ(read->cart.total_cents, 500) << width;
  }
}

TEST(LearnHeaderKeyword, PutsTheNearestHeaderWordFirst) {
  const std::vector<TextItem> header = {w("Cant.", 20, 100), w("Descripción", 150, 100, 90),
                                        w("P. Unit.", 400, 100, 50), w("PU", 470, 100, 20),
                                        w("Importe", 500, 100, 60)};
  // Keywords are lowercased with spaces and dots dropped, so P. Unit. becomes punit, and the word
  // whose centre is nearest the given x goes to the front. A keyword already held, the two-letter
  // pu, a missing x and an empty header each leave the list unchanged. At x 30, Cant. (centre 40)
  // is nearest and adds cant.
  std::vector<std::string> keywords = {"precio"};
  learn_header_keyword(header, keywords, 425.0f);
  EXPECT_EQ(keywords, (std::vector<std::string>{"punit", "precio"}));
  learn_header_keyword(header, keywords, 425.0f);  // already held exactly
  EXPECT_EQ(keywords, (std::vector<std::string>{"punit", "precio"}));
  learn_header_keyword(header, keywords, 480.0f);  // "pu": too short
  EXPECT_EQ(keywords, (std::vector<std::string>{"punit", "precio"}));
  learn_header_keyword(header, keywords, nullopt);
  learn_header_keyword({}, keywords, 40.0f);
  EXPECT_EQ(keywords, (std::vector<std::string>{"punit", "precio"}));
  learn_header_keyword(header, keywords, 30.0f);
  EXPECT_EQ(keywords, (std::vector<std::string>{"cant", "punit", "precio"}));
  // Equal distances: the first word wins.
  std::vector<std::string> tie;
  // Alfa centres at 10 and Beta at 50, both 20 pixels from x 30.
  const std::vector<TextItem> pair = {w("Alfa", 0, 0, 20), w("Beta", 40, 0, 20)};
  learn_header_keyword(pair, tie, 30.0f);
  EXPECT_EQ(tie, std::vector<std::string>{"alfa"});
}

TEST(IsTotalCandidate, Table) {
  struct Case {
    TextItem item;
    bool candidate;
  };
  // With the arguments 300 and 600, a money text must have its top greater than 300 and its centre
  // left of 600: 559 + 20 = 579 passes and 590 + 20 = 610 fails. A plain 45 and the word Total are
  // rejected.
  const Case cases[] = {
      {w("$45.00", 100, 301), true}, {w("$45.00", 100, 300), false},  // top must be below y0
      {w("45", 100, 400), false},    {w("$45.00", 590, 400), false},  // centre 610 >= 600
      {w("$45.00", 559, 400), true}, {w("Total", 100, 400), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_total_candidate(c.item, 300, 600), c.candidate) << c.item.text << c.item.x;
  }
}

}  // namespace
}  // namespace mercavo
