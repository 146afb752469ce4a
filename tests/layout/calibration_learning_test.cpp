/*
 * Tests learning a grid profile from one screenshot of a sale. learn_calibration finds the header
 * row, reads and checks the cart, and returns a profile whose learned column edges are stored as
 * fractions of the picture size, together with a note, the header words and the money words
 * offered as total candidates. Fixture screens drawn by screen_fixtures give exact word boxes to
 * compare against. Smaller tests drive the header-row, two-line, clamping, candidate, box-drawing
 * and JSON steps directly. One test shows that a learned profile reads a second, longer sale
 * through detect_screen_layout.
 */
#include "layout/calibration_learning.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "layout/calibration_preview.hpp"
#include "layout/calibration_result_json.hpp"
#include "layout/screen_layout.hpp"
#include "records/builtin_profiles.hpp"
#include "records/profile_json.hpp"
#include "support_files/float_values.hpp"
#include "support_files/screen_fixtures.hpp"

namespace mercavo {
namespace {

using fixtures::product;
using fixtures::SaleScreen;
using fixtures::ScreenShot;

using test::kNaN;
// A bottom_y this large puts the stop line below any picture, so the column boxes run to the
// bottom edge.
constexpr float kNoStopLine = std::numeric_limits<float>::max();

// Feeds the fixture's word boxes and picture size to the real entry point.
CalibrationResult learn(std::string_view program, const ScreenShot& shot) {
  return learn_calibration(program, shot.items, shot.width, shot.height);
}

// The cart as the screen shows it: name, quantity, price and amount of each line.
std::vector<CartItem> expected_items(const SaleScreen& screen) {
  // Builds the cart the reader should produce, one item per drawn line, taken from the fixture's
  // own texts.
  std::vector<CartItem> items;
  for (const fixtures::ScreenLine& line : screen.lines) {
    CartItem item;
    item.name = line.name;
    // std::stod throws on text that is not a number, so fixture quantities must be plain numbers.
    item.qty = std::stod(line.qty);
    // Builds a line that carries only the price text, so amounts_sum turns that price into cents.
    item.price_cents = fixtures::amounts_sum({fixtures::ScreenLine{"", "", "", line.price, ""}});
    item.amount_cents = fixtures::amounts_sum({line});
    items.push_back(item);
  }
  return items;
}

// Sizes are asserted first, so the loop never indexes past the shorter list. Quantities use
// EXPECT_DOUBLE_EQ to allow for rounding.
void expect_items(const std::vector<CartItem>& got, const std::vector<CartItem>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_DOUBLE_EQ(got[i].qty, want[i].qty) << i;
    EXPECT_EQ(got[i].price_cents, want[i].price_cents) << i;
    EXPECT_EQ(got[i].amount_cents, want[i].amount_cents) << i;
  }
}

// A screen of the given products and total line (none: no total line, no counter).
SaleScreen screen_of(std::vector<fixtures::ScreenLine> lines, std::optional<std::int64_t> total) {
  SaleScreen screen;
  screen.lines = std::move(lines);
  // Without a total no total line is drawn, which is what the no-total note and warning cases rely
  // on.
  if (total) screen.total = fixtures::money_text(*total);
  return screen;
}

// ---------------------------------------------------------------------------------------------
// Learning from whole screens.

struct ScreenCase {
  const char* label;
  std::string program;
  SaleScreen screen;
  // Whether the learned profile should read product names as spanning two lines.
  bool two_line;
  std::vector<std::string> qty_kw_front;  // the first entries of qty_kw, desc_kw
  std::vector<std::string> desc_kw_front;
};

// Every screen must read back exactly, pass the check and keep require_total. The fractions
// asserted below must also fit the drawn columns.
TEST(LearnCalibration, LearnsTheTableOfFixtureScreens) {
  // Code lines under each name are expected to make the learned profile two_line.
  SaleScreen coded = fixtures::sample_sale(4, fixtures::kGenericHeader);
  coded.code_lines = true;
  // This header word differs from the built-in one. The case shows that the reduced header word
  // "cantidad" is placed ahead of "cant" in qty_kw.
  SaleScreen cantidad = fixtures::sample_sale(3, {"Cantidad", "Descripción", "Precio", "Importe"});
  // A wider window and larger font check that the edges are learned as fractions, independent of
  // pixel size.
  SaleScreen wide = fixtures::sample_sale(5);
  wide.width = 1366;
  wide.font_px = 16;
  const ScreenCase cases[] = {
      {"sicar screen",
       "sicar",
       fixtures::sample_sale(3),
       false,
       {"cant"},
       {"descripción", "descrip"}},
      {"generic header, code lines",
       "abarrotes",
       coded,
       true,
       {"cant", "cantidad", "cnt"},  // already held: unchanged
       {"descrip", "producto", "articulo"}},
      {"a Cantidad header on the sicar profile",
       "sicar",
       cantidad,
       false,
       {"cantidad", "cant"},
       {"descripción", "descrip"}},
      {"wide window", "sicar", wide, false, {"cant"}, {"descripción", "descrip"}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ScreenShot shot = fixtures::layout_sale_screen(c.screen);
    const CalibrationResult result = learn(c.program, shot);
    ASSERT_TRUE(result.read);
    expect_items(result.read->cart.items, expected_items(c.screen));
    EXPECT_EQ(result.checks.status, "ok");
    EXPECT_EQ(result.profile.two_line, c.two_line);
    EXPECT_TRUE(result.profile.require_total);
    // Only "sicar" keeps its own profile name; the other program here gets the generic profile.
    EXPECT_EQ(result.profile.name, c.program == "sicar" ? "sicar" : "generic");
    EXPECT_EQ(result.header, c.screen.header);
    for (std::size_t i = 0; i < c.qty_kw_front.size(); ++i) {
      EXPECT_EQ(result.profile.qty_kw.at(i), c.qty_kw_front[i]);
    }
    for (std::size_t i = 0; i < c.desc_kw_front.size(); ++i) {
      EXPECT_EQ(result.profile.desc_kw.at(i), c.desc_kw_front[i]);
    }

    // The learned edges lie inside the drawn columns, as fractions of the width.
    ASSERT_TRUE(result.profile.learned);
    const Learned& learned = *result.profile.learned;
    const float w = shot.width;
    // The learned left edge lies right of the drawn description column's left but less than 30
    // pixels into it.
    EXPECT_GT(*learned.desc_left, shot.desc_left / w);
    EXPECT_LT(*learned.desc_left, (shot.desc_left + 30) / w);
    EXPECT_GT(*learned.desc_right, (shot.desc_left + 100) / w);
    EXPECT_LT(*learned.desc_right, shot.price_left / w + 0.2f);
    EXPECT_GT(*learned.amount_left, shot.price_left / w);
    EXPECT_LT(*learned.amount_left, shot.amount_right / w);
    EXPECT_FALSE(learned.total_at);
    // header_y is stored as the read grid's header y divided by the picture height.
    EXPECT_FLOAT_EQ(learned.header_y, result.read->grid.header_y / shot.height);
  }
}

// Learns from a three-line sale, then reads a different sale at the same width using only the
// learned profile.
TEST(LearnCalibration, LearnedProfileReadsAnotherSaleOnTheSameScreen) {
  const ScreenShot first = fixtures::layout_sale_screen(fixtures::sample_sale(3));
  const CalibrationResult result = learn("sicar", first);
  ASSERT_TRUE(result.profile.learned);

  // A longer sale with other products, quantities and a wrapped name, same window width.
  SaleScreen second = fixtures::sample_sale(12);
  // Dropping the first three lines leaves nine products, none of which were on the first screen.
  second.lines.erase(second.lines.begin(), second.lines.begin() + 3);
  // The total is recomputed from the remaining lines, so the read cart's total is known in cents.
  second.total = fixtures::money_text(fixtures::amounts_sum(second.lines));
  second.counter.reset();
  const ScreenShot shot = fixtures::layout_sale_screen(second);
  const auto read =
      detect_screen_layout(shot.items, result.profile, ImageSize{shot.width, shot.height});
  ASSERT_TRUE(read);
  expect_items(read->cart.items, expected_items(second));
  EXPECT_EQ(read->cart.total_cents, fixtures::amounts_sum(second.lines));
  // The learned edges were used, not the header's.
  EXPECT_FLOAT_EQ(read->grid.amount_left, *result.profile.learned->amount_left * shot.width);
  EXPECT_FLOAT_EQ(read->grid.desc_left, *result.profile.learned->desc_left * shot.width);
}

// The first case totals 1000 + 2 × 1000 + 1500 = 4500 cents, matching its $45.00 line.
// require_total is false only when no total line is drawn.
TEST(LearnCalibration, NotesAndRequiredTotal) {
  const std::vector<fixtures::ScreenLine> three = {product("Refresco cola", 1, 1000),
                                                   product("Pan dulce", 2, 1000),
                                                   product("Leche entera", 1, 1500)};
  const std::vector<fixtures::ScreenLine> two = {product("Refresco cola", 1, 1000),
                                                 product("Pan dulce", 2, 1000)};
  struct Case {
    const char* label;
    SaleScreen screen;
    std::string note;
    bool require_total;
    std::string status;
  };
  const Case cases[] = {
      {"three products adding up", screen_of(three, 4500),
       "Todo cuadra: 3 productos y total $45.00.", true, "ok"},
      {"two products, no total line", screen_of(two, std::nullopt),
       "Leímos 2 productos; elige cuál es el total. Revisa los avisos abajo.", false, "warn"},
      {"two products, total that does not match", screen_of(two, 9900),
       "Leímos 2 productos y el total. Revisa los avisos abajo.", true, "warn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both program names must give the same note, status and required-total flag.
    for (const char* program : {"sicar", "mybusiness"}) {
      SCOPED_TRACE(program);
      const CalibrationResult result = learn(program, fixtures::layout_sale_screen(c.screen));
      EXPECT_EQ(result.note, c.note);
      EXPECT_EQ(result.profile.require_total, c.require_total);
      EXPECT_EQ(result.checks.status, c.status);
      ASSERT_TRUE(result.read);
      EXPECT_EQ(result.read->cart.items.size(), c.screen.lines.size());
    }
  }
}

TEST(LearnCalibration, NoHeaderKeepsTheBuiltInProfile) {
  // Neither the header nor the words around the table make a header row.
  SaleScreen screen = fixtures::sample_sale(3, {"Uno", "Dos", "Tres", "Cuatro"});
  screen.chrome = false;
  screen.counter.reset();  // "Artículos:" beside "TOTAL" reads as a header to the generic words
  const ScreenShot shot = fixtures::layout_sale_screen(screen);
  // "title:Caja" is expected to fall back to the generic built-in profile, as the comparison below
  // shows.
  for (const char* program : {"sicar", "title:Caja"}) {
    SCOPED_TRACE(program);
    const CalibrationResult result = learn(program, shot);
    const GridProfile built_in =
        std::string_view(program) == "sicar" ? build_sicar_profile() : build_generic_profile();
    // Comparing compact JSON catches a change in any profile field, not just the ones the test
    // names.
    EXPECT_EQ(grid_profile_to_json(result.profile).to_compact(),
              grid_profile_to_json(built_in).to_compact());
    EXPECT_FALSE(result.profile.learned);
    EXPECT_FALSE(result.read);
    EXPECT_TRUE(result.total_candidates.empty());
    EXPECT_TRUE(result.header.empty());
    EXPECT_EQ(result.note,
              "No encontramos el encabezado de la tabla (Cant, Descripción, Precio, Importe). "
              "Abre una venta con 2 a 4 productos y vuelve a calibrar.");
    EXPECT_EQ(result.checks.status, "error");
    EXPECT_EQ(result.checks.issues,
              std::vector<std::string>{"No se encontró la tabla de productos en esta captura."});
  }
  // No words at all.
  const CalibrationResult empty = learn_calibration("sicar", {}, 800, 600);
  EXPECT_FALSE(empty.read);
  EXPECT_EQ(empty.checks.status, "error");
}

// A header with no product lines gives a read with an empty cart and an error status. The edges
// are still learned from the header grid, equal to learned_from_grid of that grid.
TEST(LearnCalibration, HeaderWithoutProducts) {
  const ScreenShot shot = fixtures::layout_sale_screen(screen_of({}, 0));
  const CalibrationResult result = learn("sicar", shot);
  ASSERT_TRUE(result.read);
  EXPECT_TRUE(result.read->cart.items.empty());
  EXPECT_EQ(result.note,
            "Encontramos el encabezado pero no los productos. Revisa que la venta tenga "
            "productos.");
  EXPECT_EQ(result.checks.status, "error");
  ASSERT_TRUE(result.profile.learned);
  const Learned expected = learned_from_grid(result.read->grid, shot.width, shot.height);
  EXPECT_FLOAT_EQ(*result.profile.learned->amount_left, *expected.amount_left);
  EXPECT_FLOAT_EQ(*result.profile.learned->desc_right, *expected.desc_right);
  EXPECT_EQ(result.header, fixtures::kSicarHeader);
}

TEST(LearnCalibration, HeaderRowIsTheWordsOnTheHeaderLine) {
  LayoutGrid header;
  header.header_y = 100;
  header.header_h = 4;  // the reach is max(4, 8) = 8 around the middle, 102
  const std::vector<TextItem> words = {
      {"arriba", 0, 90, 10, 4},                              // centre 92: 10 away
      {"borde", 0, 92, 10, 4},                               // centre 94: exactly 8 away, out
      {"Cant", 0, 93, 10, 4},                                // centre 95: 7 away
      {"Importe", 0, 100, 10, 4}, {"abajo", 0, 107, 10, 4},  // centre 109: 7 away
      {"lejos", 0, 108, 10, 4},                              // centre 110: 8 away, out
      {"nan", 0, kNaN, 10, 4},
  };
  std::vector<std::string> texts;
  // The result keeps the input order. "nan" has no usable centre and is left out.
  for (const TextItem& w : header_row_words(words, header)) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Cant", "Importe", "abajo"}));
}

// The table shows the rule: a band counts when it spans at least two lines or its name lies below
// the amount. Only bands with a matching below entry are considered. Names take two lines when
// twice the count exceeds the number of bands. For example, {0, 3} counts 1, and 2 is not more
// than 2.
TEST(NamesTakeTwoLines, Table) {
  struct Case {
    std::vector<std::uint64_t> lines;
    std::vector<bool> below;
    bool two_line;
  };
  const Case cases[] = {
      {{2, 2, 1}, {false, false, false}, true},             // S = 2, 4 > 3
      {{2, 1, 1, 1}, {false, false, false, false}, false},  // S = 1
      {{}, {}, false},
      {{1, 1, 1}, {true, true, false}, true},               // names below the amount count
      {{2, 2, 1, 1}, {false, false, false, false}, false},  // exactly half is not more
      {{2, 2, 2}, {}, false},                               // no items paired: S = 0
      {{2, 2, 2}, {false}, false},                          // only the first band is paired
      {{1, 1}, {true, true, true, true}, true},             // extra items are not counted
      {{0, 3}, {false, false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_take_two_lines(c.lines, c.below), c.two_line)
        << ::testing::PrintToString(c.lines) << " " << ::testing::PrintToString(c.below);
  }
}

TEST(LearnedFromGrid, FractionsAndBounds) {
  LayoutGrid grid;
  grid.header_y = 150;
  grid.header_h = 20;
  grid.qty_x = 30;
  grid.desc_x = 300;
  grid.desc_left = 10;   // 1 %: raised to 0.02
  grid.desc_right = 50;  // 5 %: raised to 0.1
  grid.price_x = 600;
  grid.price_left = 990;  // 99 %: lowered to 0.95
  grid.amount_x = 995;
  grid.amount_left = 995;  // 99.5 %: lowered to 0.98
  const Learned learned = learned_from_grid(grid, 1000, 600);
  EXPECT_FLOAT_EQ(learned.header_y, 0.25f);
  EXPECT_FLOAT_EQ(*learned.qty_x, 0.03f);
  EXPECT_FLOAT_EQ(learned.desc_x, 0.3f);
  EXPECT_FLOAT_EQ(*learned.price_x, 0.6f);
  EXPECT_FLOAT_EQ(learned.amount_x, 0.995f);  // positions are not bounded
  EXPECT_FLOAT_EQ(*learned.desc_left, 0.02f);
  EXPECT_FLOAT_EQ(*learned.desc_right, 0.1f);
  EXPECT_FLOAT_EQ(*learned.price_left, 0.95f);
  EXPECT_FLOAT_EQ(*learned.amount_left, 0.98f);
  EXPECT_FALSE(learned.total_at);

  // Upper bounds of the description edges, lower bound of the amount edge, no quantity and no
  // price column, and values that are not numbers.
  grid.qty_x.reset();
  grid.price_x.reset();
  grid.desc_left = 950;
  grid.desc_right = 990;
  grid.amount_left = 100;
  Learned other = learned_from_grid(grid, 1000, 600);
  EXPECT_FALSE(other.qty_x);
  EXPECT_FALSE(other.price_x);
  EXPECT_FALSE(other.price_left);
  EXPECT_FLOAT_EQ(*other.desc_left, 0.9f);
  EXPECT_FLOAT_EQ(*other.desc_right, 0.95f);
  EXPECT_FLOAT_EQ(*other.amount_left, 0.2f);
  // NaN is passed through unclamped, because comparisons with NaN are false.
  grid.desc_left = kNaN;
  grid.amount_left = kNaN;
  other = learned_from_grid(grid, 1000, 600);
  EXPECT_TRUE(std::isnan(*other.desc_left));
  EXPECT_TRUE(std::isnan(*other.amount_left));
  // In between the bounds a value is kept as it is.
  grid.desc_left = 250;
  EXPECT_FLOAT_EQ(*learned_from_grid(grid, 1000, 600).desc_left, 0.25f);
}

// ---------------------------------------------------------------------------------------------
// Total candidates.

TextItem word(std::string text, float x, float y, float w = 40, float h = 10) {
  // The default box is 40 by 10 pixels, so a word's centre is at x + 20, y + 5.
  return TextItem{std::move(text), x, y, w, h};
}

// Kept words are money-only text, with a top strictly below the header top and a centre inside the
// picture. "$8.00" centres at 990 + 20 = 1010, past the 1000-pixel width. The lowest eight are
// returned bottom first, with the centre as a fraction: (100 + 20) / 1000 = 0.12.
TEST(TotalCandidates, LowestEightBelowTheHeader) {
  std::vector<TextItem> words;
  words.push_back(word("$99.00", 100, 40));  // above the header's top
  words.push_back(word("Importe", 100, 50));
  for (int i = 0; i < 12; ++i) {
    words.push_back(word(fmt::format("${}.50", i), 100, 100 + 20 * static_cast<float>(i)));
  }
  words.push_back(word("$5.00x", 100, 500));  // extra letters
  words.push_back(word("$7.00", 100, 50));    // top equal to the header's: not below it
  words.push_back(word("$8.00", 990, 400));   // centre right of the picture
  const auto candidates = find_total_candidates(words, 50, 1000, 1000);
  ASSERT_EQ(candidates.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    // k = 0 is the lowest word, i = 11, at y 320.
    const int i = 11 - static_cast<int>(k);
    EXPECT_EQ(candidates[k].label, fmt::format("${}.50", i));
    EXPECT_FLOAT_EQ(candidates[k].fx, 0.12f);
    EXPECT_FLOAT_EQ(candidates[k].fy, (105 + 20 * static_cast<float>(i)) / 1000);
  }
}

// Candidates are ordered by centre y from the bottom up, and equal centres keep input order. A NaN
// centre sorts last, and labels are not trimmed.
TEST(TotalCandidates, EqualHeightsKeepOrderAndNaNGoesLast) {
  const std::vector<TextItem> words = {
      word("$1.00", 10, 100, 40, kNaN),  // centre y not a number
      word(" $2.00", 300, 200),          // kept untrimmed
      word("$3.00", 100, 200),
      word("$4.00", 10, 300),
  };
  const auto candidates = find_total_candidates(words, 0, 1000, 500);
  std::vector<std::string> labels;
  for (const auto& c : candidates) labels.push_back(c.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"$4.00", " $2.00", "$3.00", "$1.00"}));
  // A picture of height 0 gives positions that are not numbers; nothing stops.
  EXPECT_EQ(find_total_candidates(words, 0, 1000, 0).size(), 4u);
}

// ---------------------------------------------------------------------------------------------
// Preview boxes.

BgraImage white(std::uint32_t w, std::uint32_t h) {
  // Four bytes per pixel, all set to 0xff, so every pixel starts white.
  BgraImage picture;
  picture.width = w;
  picture.height = h;
  picture.pixels.assign(std::size_t{w} * h * 4, 0xff);
  return picture;
}

// The bytes are read in blue, green, red order and packed as 0xRRGGBB; alpha is ignored.
std::uint32_t colour_at(const BgraImage& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 4;
  return std::uint32_t{picture.pixels[at + 2]} << 16 | std::uint32_t{picture.pixels[at + 1]} << 8 |
         picture.pixels[at];
}

std::size_t count_colour(const BgraImage& picture, std::uint32_t colour) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) n += colour_at(picture, x, y) == colour;
  }
  return n;
}

// left_x of −5 lies left of the picture, so the header box is expected to start at x 0.
LayoutGrid box_grid() {
  LayoutGrid grid;
  grid.header_y = 10;
  grid.header_h = 6;
  grid.left_x = -5;
  grid.desc_left = 12;
  grid.desc_right = 40;
  grid.amount_left = 60;
  return grid;
}

TEST(CalibrationBoxes, WithoutStopLineTheColumnsRunToTheBottom) {
  BgraImage picture = white(100, 80);
  LayoutGrid grid = box_grid();
  grid.bottom_y = kNoStopLine;
  draw_calibration_boxes(picture, grid);
  EXPECT_EQ(count_colour(picture, kTotalBoxColour), 0u);
  // Header: x 0..98, y 6..20.
  EXPECT_EQ(colour_at(picture, 0, 6), kHeaderBoxColour);
  EXPECT_EQ(colour_at(picture, 98, 20), kHeaderBoxColour);
  EXPECT_EQ(colour_at(picture, 99, 20), 0xffffffu);
  // Items: x 12..40, y 22..78; amount column: x 60..98, y 22..78.
  EXPECT_EQ(colour_at(picture, 12, 78), kItemsBoxColour);
  EXPECT_EQ(colour_at(picture, 40, 22), kItemsBoxColour);
  EXPECT_EQ(colour_at(picture, 11, 78), 0xffffffu);
  EXPECT_EQ(colour_at(picture, 60, 78), kItemsBoxColour);
  EXPECT_EQ(colour_at(picture, 98, 76), kItemsBoxColour);
  EXPECT_EQ(colour_at(picture, 98, 79), 0xffffffu);
}

TEST(CalibrationBoxes, TotalAreaBelowTheStopLine) {
  BgraImage picture = white(100, 80);
  LayoutGrid grid = box_grid();
  // The items end 4 above the stop line, 54 − 4 = 50. The total area starts 2 below that, at 52.
  grid.bottom_y = 54;  // bottom 50; total area y 52..78
  grid.left_x = kNaN;  // header and total from 0, items from desc_left
  draw_calibration_boxes(picture, grid);
  EXPECT_EQ(colour_at(picture, 12, 50), kItemsBoxColour);
  EXPECT_EQ(colour_at(picture, 12, 51), 0xffffffu);
  EXPECT_EQ(colour_at(picture, 0, 52), kTotalBoxColour);
  EXPECT_EQ(colour_at(picture, 98, 78), kTotalBoxColour);
  EXPECT_EQ(colour_at(picture, 0, 6), kHeaderBoxColour);

  // A stop line so low that h - 4 is not greater than the bottom: no total area.
  BgraImage low = white(100, 80);
  grid.bottom_y = 80;
  draw_calibration_boxes(low, grid);
  EXPECT_EQ(count_colour(low, kTotalBoxColour), 0u);
}

// The item box starts at the larger of left_x and desc_left, with a NaN edge ignored. The header
// box then starts at left_x, 20.
TEST(CalibrationBoxes, ItemsStartAtTheLargerOfTheLeftEdges) {
  BgraImage picture = white(100, 80);
  LayoutGrid grid = box_grid();
  grid.left_x = 20;  // right of desc_left
  grid.desc_left = kNaN;
  draw_calibration_boxes(picture, grid);
  EXPECT_EQ(colour_at(picture, 20, 30), kItemsBoxColour);
  EXPECT_EQ(colour_at(picture, 19, 30), 0xffffffu);
  EXPECT_EQ(colour_at(picture, 20, 10), kHeaderBoxColour);
  EXPECT_EQ(colour_at(picture, 19, 10), 0xffffffu);
}

// ---------------------------------------------------------------------------------------------
// The answer's JSON form.

TEST(CalibrationAnswerJson, MembersAndOrder) {
  // With no words this is the error result with the built-in profile; the candidate and header
  // fields are overwritten afterwards.
  CalibrationResult result = learn_calibration("sicar", {}, 10, 10);
  result.total_candidates = {{"$45.00", 0.5f, 0.25f}};
  result.header = {"Cant.", "Importe"};
  const std::string png = "\x89PNG";
  const JsonValue answer = calibration_answer_to_json(result, png, "/tmp/c/calibracion-x.png");
  const std::string text = answer.to_compact();
  // At each level shown, the members appear in alphabetical order. Absent numbers are null, and
  // qty_sum_items is written as a float, 0.0.
  EXPECT_TRUE(text.starts_with(
      R"({"calibration":{"checks":{"diff_cents":null,"issues":["No se encontró la tabla de )"
      R"(productos en esta captura."],"qty_sum_items":0.0,"qty_sum_screen":null,)"
      R"("row_warnings":[],"status":"error","sum_cents":0,"total_cents":null},)"
      R"("header":["Cant.","Importe"],"note":"No encontramos)"))
      << text;
  EXPECT_NE(text.find(R"(,"profile":{"amount_kw":["importe"],)"), std::string::npos) << text;
  // Each candidate is written as a [label, fx, fy] array, and the picture bytes are embedded as a
  // base64 PNG data URL.
  EXPECT_TRUE(text.ends_with(
      R"("read":null,"total_candidates":[["$45.00",0.5,0.25]]},)"
      R"("image":"data:image/png;base64,iVBORw==","path":"/tmp/c/calibracion-x.png"})"))
      << text;

  // With a read: the read's value form, widened grid numbers.
  const ScreenShot shot = fixtures::layout_sale_screen(fixtures::sample_sale(2));
  const JsonValue learned = calibration_result_to_json(learn("sicar", shot));
  const JsonValue* read = learned.find("read");
  ASSERT_TRUE(read && read->find("grid") && read->find("cart"));
  ASSERT_TRUE(learned.find("profile")->find("learned"));
  EXPECT_EQ(learned.find("profile")->find("learned")->kind(), JsonValue::Kind::Object);
  // at(0) throws if the two-line sale gives no candidate, so this line also requires at least one.
  const JsonValue* first = &learned.find("total_candidates")->items().at(0);
  ASSERT_EQ(first->items().size(), 3u);
  EXPECT_EQ(first->items()[0].kind(), JsonValue::Kind::Text);
  EXPECT_EQ(first->items()[1].kind(), JsonValue::Kind::Float);
}

}  // namespace
}  // namespace mercavo
