/*
 * Table-driven checks of parse_cart_rows, which turns text rows into a Cart holding items, a
 * total, a folio, a payment-screen flag and a count of money rows it could not read. They also
 * check the helpers that regroup one-cell rows into lines. Most tests feed hand-written rows and
 * compare every field. The later tests build rows with the screen fixtures, so a printed ticket or
 * a laid-out sale screen must parse back to the lines that produced it. The second argument of
 * parse_cart_rows selects the rule set: true for the generic one, false for the other, as
 * PaymentScreen's two columns show.
 */
#include "cart_parse/cart_parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "capture/rows.hpp"
#include "cart_parse/cart_lines.hpp"
#include "support_files/screen_fixtures.hpp"

namespace mercavo {
namespace {

using Rows = std::vector<std::string>;
using std::nullopt;

// Expected values for one item, with money in whole cents; price is optional because a quantity of
// 0 leaves it absent.
struct Item {
  std::string name;
  double qty;
  std::optional<std::int64_t> price;
  std::int64_t amount;
};

// Checks the size with ASSERT_EQ first, which returns from this helper when the counts differ, so
// cart.items[i] is never read past its end. Every failure message carries the case label and item
// index.
void expect_items(const Cart& cart, const std::vector<Item>& expected, const std::string& label) {
  ASSERT_EQ(cart.items.size(), expected.size()) << label;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CartItem& got = cart.items[i];
    EXPECT_EQ(got.name, expected[i].name) << label << " item " << i;
    // Quantities can be fractional weights such as 0.75, hence a floating-point comparison.
    EXPECT_DOUBLE_EQ(got.qty, expected[i].qty) << label << " item " << i;
    EXPECT_EQ(got.price_cents, expected[i].price) << label << " item " << i;
    EXPECT_EQ(got.amount_cents, expected[i].amount) << label << " item " << i;
  }
}

TEST(ParseCartRows, ProductLines) {
  struct Case {
    std::string label;
    Rows rows;
    std::vector<Item> items;
    // Defaults to 0 so that only the cases that leave an amount unread need to set it.
    std::uint64_t unparsed = 0;
  };
  // When quantity is derived, the amount divided by the price must be a whole number: "15.00
  // 30.00" gives 3000 / 1500 = 2, while "15.00 40.00" gives 2.67 and so falls back to quantity 1
  // with price 1500. A given quantity instead derives the price: "1,5 180.00" gives 18000 / 1.5 =
  // 12000.
  const Case cases[] = {
      {"leading quantity, price and amount",
       {"2  Coca Cola 600ml  $15.00  $30.00"},
       {{"Coca Cola 600ml", 2, 1500, 3000}}},
      {"whole ratio of amount to price", {"Coca Cola 15.00 30.00"}, {{"Coca Cola", 2, 1500, 3000}}},
      {"ratio 2.67 is no quantity", {"Coca Cola 15.00 40.00"}, {{"Coca Cola", 1, 1500, 4000}}},
      {"plain quantity before the amount", {"Leche 3 45.00"}, {{"Leche", 3, 1500, 4500}}},
      {"three numbers, quantity first", {"Pan 2 7.50 15.00"}, {{"Pan", 2, 750, 1500}}},
      {"three numbers, price first", {"Pan 7.50 2 15.00"}, {{"Pan", 2, 750, 1500}}},
      {"three numbers that do not fit: the first one is the price",
       {"Pan 3 7.50 99.00"},
       {{"Pan", 1, 300, 9900}}},
      {"three numbers after a leading quantity keep it when none fits",
       {"4 Pan 3 7.50 99.00"},
       {{"Pan", 4, 300, 9900}}},
      {"numbers after the third are ignored", {"Pan 2 7.50 15.00 99.00"}, {{"Pan", 2, 750, 1500}}},
      {"a misread quantity belongs to the name", {"7 UP 15.00 15.00"}, {{"7 UP", 1, 1500, 1500}}},
      {"numbers between quantity and name belong to the name",
       {"2 600 ml Coca 15.00 30.00"},
       {{"600 ml Coca", 2, 1500, 3000}}},
      {"a bare number after the name is no amount", {"Chicle 12"}, {}},
      {"a dollar amount alone is", {"Chicle $12"}, {{"Chicle", 1, 1200, 1200}}},
      {"leading x and star are dropped",
       {"2 x Coca  $15.00  $30.00", "* Pan $8.50"},
       {{"Coca", 2, 1500, 3000}, {"Pan", 1, 850, 850}}},
      {"a product code is left out",
       {"7501055300075  Coca Cola  $18.00"},
       {{"Coca Cola", 1, 1800, 1800}}},
      {"weight with three decimals",
       {"0.750  Jamón de pavo kg  $159.00  $119.25"},
       {{"Jamón de pavo kg", 0.75, 15900, 11925}}},
      {"weight with a decimal comma",
       {"Queso Oaxaca 1,5 180.00"},
       {{"Queso Oaxaca", 1.5, 12000, 18000}}},
      {"thousands separators",
       {"Pantalla 1 $3,499.00 $3,499.00"},
       {{"Pantalla", 1, 349900, 349900}}},
      {"negative line", {"Devolución envase -$2.00"}, {{"Devolución envase", 1, -200, -200}}},
      {"discount lines never give a product", {"Descuento -$5.00"}, {}},
      {"one letter is no name", {"x 15.00"}, {}},
      {"total, cambio and F5 rows never give a product",
       {"Coca total 15.00 30.00", "Coca cambio $30.00", "F5 Coca $30.00"},
       {}},
      {"a lone amount counts as unparsed", {"$ 45.00"}, {}, 1},
      {"an amount without a name counts once", {"$45.00  $12.00"}, {}, 1},
      {"a skipped row is not counted", {"Subtotal $200.00"}, {}, 0},
      // A quantity cell of 0 would divide the amount by zero: the price stays absent.
      {"quantity 0 after the name gives no price",
       {"Leche 0 45.00"},
       {{"Leche", 0, nullopt, 4500}}},
      {"leading quantity 0 gives no price", {"0 Leche $45.00"}, {{"Leche", 0, nullopt, 4500}}},
      {"a price of 0 keeps quantity 1", {"Bolsa 0.00 0.00"}, {{"Bolsa", 1, 0, 0}}},
  };
  // Product-line rows never set codes, qty_sum or partial, so these three are checked the same way
  // for every case.
  for (const Case& c : cases) {
    const Cart cart = parse_cart_rows(c.rows, true);
    expect_items(cart, c.items, c.label);
    EXPECT_EQ(cart.unparsed_money_rows, c.unparsed) << c.label;
    EXPECT_TRUE(cart.codes.empty()) << c.label;
    EXPECT_FALSE(cart.qty_sum) << c.label;
    EXPECT_FALSE(cart.partial) << c.label;
  }
}

// 99999999999.99 pesos is 9999999999999 cents. In the second row the last of its three numbers, 3,
// gives the 300-cent amount.
TEST(ParseCartRows, VeryLargeAmounts) {
  // 11-digit pesos with a one-cent price: the quantity is the whole ratio.
  const Cart cart =
      parse_cart_rows({"Lote 0.01 99999999999.99", "Lote 99999999999.99 0.5 3"}, true);
  ASSERT_EQ(cart.items.size(), 2u);
  EXPECT_EQ(cart.items[0].amount_cents, 9999999999999);
  EXPECT_EQ(cart.items[1].amount_cents, 300);
}

TEST(ParseCartRows, Total) {
  struct Case {
    std::string label;
    Rows rows;
    std::optional<std::int64_t> total;
    std::uint64_t unparsed = 0;
  };
  // A total on the next row still leaves that lone "$245.50" row counted as unparsed, hence 1.
  // "TOTAL $45.50 3" gives 300 because the last word is all digits, and that word is the one that
  // is read.
  const Case cases[] = {
      {"amount on the next line", {"TOTAL", "$245.50"}, 24550, 1},
      {"amount on the line", {"Total: $1,204.00"}, 120400},
      {"the last money word after the keyword", {"TOTAL $45.50 3"}, 300},
      {"a decimal comma word does not count", {"TOTAL $45.50 12,50"}, 4550},
      {"subtotal is no total line", {"Subtotal $200.00"}, nullopt},
      {"articles count is no total line", {"Total artículos 5"}, nullopt},
      {"totales is no total line", {"Totales 5.00"}, nullopt},
      {"the last total wins", {"TOTAL $100.00", "Coca $5.00", "TOTAL $120.00"}, 12000},
      {"a total line without a value keeps the earlier one",
       {"TOTAL $100.00", "Total a pagar"},
       10000},
      {"the next line must be one money word", {"TOTAL", "$245.50 MXN pesos"}, nullopt, 1},
      {"money before the keyword is not read", {"$99.00 total"}, nullopt},
      {"the keyword inside a word", {"SUBTOTAL:  $10.00", "GRANTOTAL $12.00"}, 1200},
      // Rows read from pictures join their words with two spaces.
      {"a subtotal of two words in a read row", {"Sub  Total  $10.00"}, nullopt},
      {"a subtotal parted by a tab", {"SUB\tTOTAL $10.00", "TOTAL  $12.00"}, 1200},
  };
  // Only the total and the unparsed count are compared; items are left unchecked here.
  for (const Case& c : cases) {
    const Cart cart = parse_cart_rows(c.rows, true);
    EXPECT_EQ(cart.total_cents, c.total) << c.label;
    EXPECT_EQ(cart.unparsed_money_rows, c.unparsed) << c.label;
  }
}

TEST(ParseCartRows, Folio) {
  struct Case {
    Rows rows;
    std::optional<std::string> folio;
  };
  // A folio may be up to 20 characters: the 20-digit case is kept and the 21-digit case is
  // rejected. "Folio: ABC" gives none, and a later label on the same or the next row can still
  // supply one.
  const Case cases[] = {
      {{"Folio: A-1234"}, "A-1234"},
      {{"Folio: ABC"}, nullopt},
      {{"Folio: ABC", "Ticket #  0042"}, "0042"},
      {{"Folio: ABC Ticket 77"}, "77"},  // the next folio word on the same line
      {{"Folio: 12345678901234567890"}, "12345678901234567890"},
      {{"Folio: 123456789012345678901"}, nullopt},  // 21 characters
      {{"VENTA NO. 5531"}, "5531"},
      {{"Notas: 3 piezas"}, nullopt},  // "nota" is found inside "notas": "s" follows it
      {{"Nota 15"}, "15"},
      {{"FOLIO:B12/7"}, "B12"},
      {{"Coca $15.00"}, nullopt},
      // Rows read from pictures join their words with two spaces: a two-word label is still
      // one label.
      {{"No.  Venta  004418"}, "004418"},
      {{"Venta  No.  5531"}, "5531"},
      {{"VENTA\t#   77"}, "77"},
      {{"Caja  1", "No.   Venta:   A-12"}, "A-12"},
  };
  // The first row labels each failure, since these cases carry no label of their own.
  for (const Case& c : cases) EXPECT_EQ(parse_cart_rows(c.rows, true).folio, c.folio) << c.rows[0];
}

TEST(ParseCartRows, PaymentScreen) {
  struct Case {
    std::string row;
    bool generic, sicar;
  };
  // Each row is parsed in both modes: "Paga con" is a payment word only in the generic mode, and
  // "Cobrar venta" only in the other mode.
  const Case cases[] = {
      {"Su pago $500.00", true, true},    {"Paga con $500", true, false},
      {"Cobrar venta", false, true},      {"Importe recibido", true, true},
      {"CAMBIO: $11.50", true, true},     {"Efectivo  $50.00", false, false},
      {"Coca Cola $15.00", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_cart_rows({c.row}, true).payment_screen, c.generic) << c.row;
    EXPECT_EQ(parse_cart_rows({c.row}, false).payment_screen, c.sicar) << c.row;
  }
}

TEST(ParseCartRows, OneCellLinesAreRegrouped) {
  // The six cells regroup into "Coca 2 15.00 30.00" and "Pan 1". The second line gives no item,
  // since a bare number after a name is no amount.
  const Cart cart = parse_cart_rows({"Coca", "2", "15.00", "30.00", "Pan", "1"}, true);
  expect_items(cart, {{"Coca", 2, 1500, 3000}}, "six cells");
}

TEST(ParseCartRows, BlankRowsAreDropped) {
  // No-break and ideographic spaces around the text are trimmed like ASCII white space, and rows
  // left empty are dropped.
  const Cart cart = parse_cart_rows({"", "  \t", "\u00a0Coca Cola  $18.00\u3000", ""}, false);
  expect_items(cart, {{"Coca Cola", 1, 1800, 1800}}, "blank rows");
}

TEST(CartLines, SingleCells) {
  struct Case {
    std::string line;
    bool single;
  };
  const Case cases[] = {
      {"Coca", true},        {"15.00", true},        {"Coca Cola", false},
      {"$\t15.00", true},    {"12\t50", false},  // a tab inside makes a word of it
      {"Coca\tCola", false}, {"15.00 30.00", false},
  };
  // A line is a single cell when it holds no space; a tab counts as a space only between two
  // words, so "$\t15.00" still reads as one cell.
  for (const Case& c : cases) EXPECT_EQ(is_single_cell_line(c.line), c.single) << c.line;
}

TEST(CartLines, Regrouping) {
  struct Case {
    std::string label;
    Rows rows;
    Rows lines;
  };
  // Regrouping starts only when there are at least four rows and every row is one cell. A name
  // gathers up to five cells and a number row up to six. A row that is itself a never-product word
  // ends the group before it.
  const Case cases[] = {
      {"vertical rows",
       {"Coca", "2", "15.00", "30.00", "Pan", "1"},
       {"Coca  2  15.00  30.00", "Pan  1"}},
      {"quantity before the name",
       {"2", "Coca Cola", "15.00", "30.00"},
       {"2  Coca Cola  15.00  30.00"}},
      {"a name takes at most five cells",
       {"Coca", "1", "2", "3", "4", "5", "6"},
       {"Coca  1  2  3  4", "5", "6"}},
      {"a number row takes at most six cells",
       {"1", "Coca", "2", "3", "4", "5", "6", "7"},
       {"1  Coca  2  3  4  5", "6", "7"}},
      {"a single number between names joins neither",
       {"Coca", "30.00", "Pan", "15.00"},
       {"Coca", "30.00  Pan  15.00"}},
      {"a lone number never swallows a bare name",
       {"3", "Coca", "Pan", "Leche"},
       {"3", "Coca", "Pan", "Leche"}},
      {"no regrouping into a never-product word",
       {"2", "Total", "15.00", "30.00"},
       {"2", "Total  15.00  30.00"}},
      {"lines with spaces are used as they are",
       {"Coca Cola 15.00", "Pan 8.50", "1", "2"},
       {"Coca Cola 15.00", "Pan 8.50", "1", "2"}},
      {"fewer than four lines stay", {"Coca", "2", "30.00"}, {"Coca", "2", "30.00"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cart_lines_from_rows(c.rows), c.lines) << c.label;
}

TEST(ParseCartRows, PrintedTicketWithQuantityLines) {
  fixtures::Ticket ticket;
  ticket.lines = {
      {"Coca Cola 600ml", 2, 1500}, {"Pan dulce", 1, 850}, {"Jamón de pavo kg", 0.75, 15900}};
  ticket.paid_cents = 20000;
  // ticket_rows prints the quantity on a line of its own. The name line then shows the line total
  // as its price: 0.75 × 15900 = 11925.
  const Cart cart = parse_cart_rows(fixtures::ticket_rows(ticket), true);
  // The quantity lines stand apart from the names: each name line reads as quantity 1.
  expect_items(cart,
               {{"Coca Cola 600ml", 1, 3000, 3000},
                {"Pan dulce", 1, 850, 850},
                {"Jamón de pavo kg", 1, 11925, 11925}},
               "ticket");
  EXPECT_EQ(cart.total_cents, fixtures::ticket_total(ticket));
  EXPECT_EQ(cart.folio, "A-1234");
  EXPECT_TRUE(cart.payment_screen);  // CAMBIO
  EXPECT_EQ(cart.unparsed_money_rows, 0u);
}

TEST(ParseCartRows, PrintedTicketWithInlineQuantities) {
  fixtures::Ticket ticket;
  ticket.qty_lines = false;
  ticket.folio = std::nullopt;
  ticket.lines = {{"Coca Cola 600ml", 2, 1500},
                  {"Pan dulce", 1, 850},
                  {"Jamón de pavo kg", 0.75, 15900},
                  {"Arroz 1 kg", 3, 2790}};
  // The unqualified call finds fixtures::ticket_total through argument-dependent lookup on
  // fixtures::Ticket.
  ticket.paid_cents = ticket_total(ticket);  // exact payment: no change line
  const Cart cart = parse_cart_rows(fixtures::ticket_rows(ticket), false);
  expect_items(cart,
               {{"Coca Cola 600ml", 2, 1500, 3000},
                {"Pan dulce", 1, 850, 850},
                {"Jamón de pavo kg", 0.75, 15900, 11925},
                {"Arroz 1 kg", 3, 2790, 8370}},
               "ticket");
  EXPECT_EQ(cart.total_cents, fixtures::ticket_total(ticket));
  EXPECT_EQ(cart.folio, std::nullopt);
  EXPECT_FALSE(cart.payment_screen);
}

TEST(ParseCartRows, SaleScreenRows) {
  // The window reader's road: positioned words grouped into rows, then parsed.
  for (std::size_t n : {1u, 12u, 40u}) {
    for (bool generic : {false, true}) {
      auto screen = fixtures::sample_sale(n);
      screen.wrap_chars = 100;
      // group_text_rows turns the positioned words of the laid-out screen into text rows, which is
      // the same path the window reader takes.
      const auto rows = group_text_rows(fixtures::layout_sale_screen(screen).items);
      const Cart cart = parse_cart_rows(rows, generic);
      std::vector<Item> expected;
      for (const auto& line : screen.lines) {
        const double qty = std::stod(line.qty);
        // The expected price comes from amounts_sum over a one-line list whose only filled field
        // is the price, so it uses the same helper as the expected amount.
        const auto price = fixtures::amounts_sum({{"", "", "", line.price, ""}});
        expected.push_back({line.name, qty, price, fixtures::amounts_sum({line})});
      }
      expect_items(cart, expected, fmt::format("{} items", n));
      EXPECT_EQ(cart.total_cents, fixtures::amounts_sum(screen.lines));
      EXPECT_FALSE(cart.payment_screen);
      EXPECT_EQ(cart.unparsed_money_rows, 0u);
    }
  }
}

TEST(ParseCartRows, EmptyInputGivesAnEmptyCart) {
  // With no rows at all, every optional field stays empty and no flag is raised.
  const Cart cart = parse_cart_rows({}, true);
  EXPECT_TRUE(cart.items.empty());
  EXPECT_FALSE(cart.total_cents);
  EXPECT_FALSE(cart.folio);
  EXPECT_FALSE(cart.payment_screen);
}

}  // namespace
}  // namespace mercavo
