/*
 * Checks the JSON forms of the cart, the layout grid, the layout read and the calibration check.
 * Each record has a streaming form, written member by member through a JsonWriter in its field
 * order, in both Compact and Pretty style. It also has a value form, a JsonValue whose objects
 * print with sorted keys. The tests pin the exact text so any change to member order, null
 * handling or number digits shows up. Absent records and non-finite numbers become null, and
 * 32-bit floats print with their own shortest digits in the writer form but widened in the value
 * form.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "records/calibration_check_json.hpp"
#include "records/cart_json.hpp"
#include "records/layout_json.hpp"

namespace mercavo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CartItem item(std::string name, double qty, std::optional<std::int64_t> price,
              std::int64_t amount) {
  return CartItem{std::move(name), qty, price, amount};
}

Cart sample_cart() {
  Cart c;
  // The second item covers the null paths: a NaN quantity and a missing price both print as null,
  // and the quote in the name is escaped.
  c.items = {item("Leche 1L", 2.0, 2350, 4700), item("Pan \"dulce\"", kNaN, std::nullopt, -50)};
  c.total_cents = 4650;
  c.folio = "A-12";
  c.unparsed_money_rows = 1;
  c.codes = {"7501", std::nullopt};
  c.qty_sum = 3.0;
  return c;
}

// Writes one member through `write` inside an object and returns the text.
template <class F>
std::string in_object(JsonStyle style, F write) {
  JsonWriter w(style);
  w.begin_object();
  write(w);
  w.end_object();
  return w.take();
}

// The writer form keeps the members in field order, including payment_screen and partial, which
// sample_cart leaves at false.
TEST(CartJson, CompactMembersInFieldOrder) {
  const Cart c = sample_cart();
  EXPECT_EQ(in_object(JsonStyle::Compact, [&](JsonWriter& w) { write_cart_json(w, "cart", &c); }),
            R"({"cart":{"items":[{"name":"Leche 1L","qty":2.0,"price_cents":2350,)"
            R"("amount_cents":4700},{"name":"Pan \"dulce\"","qty":null,"price_cents":null,)"
            R"("amount_cents":-50}],"total_cents":4650,"payment_screen":false,"folio":"A-12",)"
            R"("unparsed_money_rows":1,"codes":["7501",null],"qty_sum":3.0,"partial":false}})");
}

// write_cart_json takes both a pointer (&c above) and an empty optional here; either way an absent
// cart becomes a plain null member.
TEST(CartJson, AbsentCartIsNull) {
  const std::optional<Cart> none;
  EXPECT_EQ(in_object(JsonStyle::Compact, [&](JsonWriter& w) { write_cart_json(w, "cart", none); }),
            R"({"cart":null})");
  EXPECT_EQ(
      in_object(JsonStyle::Pretty, [&](JsonWriter& w) { write_cart_pretty_json(w, "cart", none); }),
      "{\n  \"cart\": null\n}");
}

// Only items is set, so this also pins the defaults of the other fields: null totals, folio and
// qty_sum, zero unparsed rows, an empty codes list and false flags.
TEST(CartJson, PrettyLayout) {
  Cart c;
  c.items = {item("A", 1.0, 100, 100)};
  EXPECT_EQ(
      in_object(JsonStyle::Pretty, [&](JsonWriter& w) { write_cart_pretty_json(w, "cart", c); }),
      "{\n"
      "  \"cart\": {\n"
      "    \"items\": [\n"
      "      {\n"
      "        \"name\": \"A\",\n"
      "        \"qty\": 1.0,\n"
      "        \"price_cents\": 100,\n"
      "        \"amount_cents\": 100\n"
      "      }\n"
      "    ],\n"
      "    \"total_cents\": null,\n"
      "    \"payment_screen\": false,\n"
      "    \"folio\": null,\n"
      "    \"unparsed_money_rows\": 0,\n"
      "    \"codes\": [],\n"
      "    \"qty_sum\": null,\n"
      "    \"partial\": false\n"
      "  }\n"
      "}");
}

// The same cart as in the compact test, but every object, the nested items included, comes out
// with its keys in sorted order.
TEST(CartJson, ValueFormSortsMembers) {
  const Cart c = sample_cart();
  EXPECT_EQ(cart_to_json(c).to_compact(),
            R"({"codes":["7501",null],"folio":"A-12","items":[{"amount_cents":4700,)"
            R"("name":"Leche 1L","price_cents":2350,"qty":2.0},{"amount_cents":-50,)"
            R"("name":"Pan \"dulce\"","price_cents":null,"qty":null}],"partial":false,)"
            R"("payment_screen":false,"qty_sum":3.0,"total_cents":4650,"unparsed_money_rows":1})");
}

LayoutGrid sample_grid() {
  LayoutGrid g;
  g.header_y = 0.1f;
  g.header_h = 12.5f;
  g.desc_x = 40.0f;
  g.desc_left = 30.0f;
  g.desc_left_edge = 30.0f;
  // An infinite edge is not valid JSON, so it prints as null.
  g.desc_right = std::numeric_limits<float>::infinity();
  g.price_x = 300.25f;
  g.price_left = 280.0f;
  g.amount_x = 400.0f;
  g.amount_left = 380.0f;
  g.left_x = 5.0f;
  // bottom_y keeps the largest finite value: no bottom line found
  return g;
}

TEST(LayoutJson, ReadGridCarriesTheDigitsOf32BitValues) {
  const LayoutGrid g = sample_grid();
  EXPECT_EQ(
      in_object(JsonStyle::Compact, [&](JsonWriter& w) { write_layout_grid_json(w, "grid", &g); }),
      R"({"grid":{"header_y":0.1,"header_h":12.5,"qty_x":null,"desc_x":40.0,)"
      R"("desc_left":30.0,"desc_left_edge":30.0,"desc_right":null,"price_x":300.25,)"
      R"("price_left":280.0,"amount_x":400.0,"amount_left":380.0,"left_x":5.0,)"
      R"("bottom_y":3.4028235e+38}})");
  const std::string pretty = in_object(
      JsonStyle::Pretty, [&](JsonWriter& w) { write_layout_grid_pretty_json(w, "grid", g); });
  EXPECT_NE(pretty.find("\n    \"header_y\": 0.1,\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\n    \"bottom_y\": 3.4028235e+38\n  }\n}"), std::string::npos) << pretty;
  // A null grid pointer writes a null member rather than an empty object.
  EXPECT_EQ(in_object(JsonStyle::Pretty,
                      [&](JsonWriter& w) { write_layout_grid_pretty_json(w, "grid", nullptr); }),
            "{\n  \"grid\": null\n}");
}

// In the value form the floats are widened to double first, so 0.1f becomes 0.10000000149011612
// and the float maximum 3.4028234663852886e+38, while the nested cart and grid objects are sorted
// too.
TEST(LayoutJson, LayoutReadValueFormWidens) {
  LayoutRead read;
  read.grid = sample_grid();
  read.cart.items = {item("X", 2.0, std::nullopt, 10)};
  read.lines_per_item = {1, 2};
  read.name_below = {true};
  EXPECT_EQ(layout_read_to_json(read).to_compact(),
            R"({"cart":{"codes":[],"folio":null,"items":[{"amount_cents":10,"name":"X",)"
            R"("price_cents":null,"qty":2.0}],"partial":false,"payment_screen":false,)"
            R"("qty_sum":null,"total_cents":null,"unparsed_money_rows":0},)"
            R"("grid":{"amount_left":380.0,"amount_x":400.0,"bottom_y":3.4028234663852886e+38,)"
            R"("desc_left":30.0,"desc_left_edge":30.0,"desc_right":null,"desc_x":40.0,)"
            R"("header_h":12.5,"header_y":0.10000000149011612,"left_x":5.0,"price_left":280.0,)"
            R"("price_x":300.25,"qty_x":null},"lines_per_item":[1,2],"name_below":[true]})");
  // An empty optional LayoutRead gives a null value.
  EXPECT_TRUE(layout_read_to_json(std::optional<LayoutRead>{}).is_null());
}

// qty_sum_screen is never set, yet it still appears as null, and to_pretty puts the sorted keys
// one per line with two-space indents.
TEST(CalibrationCheckJson, ValueForm) {
  CalibrationCheck c;
  c.status = "warn";
  c.sum_cents = 1000;
  c.total_cents = 1100;
  c.diff_cents = -100;
  c.qty_sum_items = 2.5;
  c.issues = {"La suma no coincide."};
  c.row_warnings = {0, 3};
  EXPECT_EQ(calibration_check_to_json(c).to_pretty(),
            "{\n"
            "  \"diff_cents\": -100,\n"
            "  \"issues\": [\n"
            "    \"La suma no coincide.\"\n"
            "  ],\n"
            "  \"qty_sum_items\": 2.5,\n"
            "  \"qty_sum_screen\": null,\n"
            "  \"row_warnings\": [\n"
            "    0,\n"
            "    3\n"
            "  ],\n"
            "  \"status\": \"warn\",\n"
            "  \"sum_cents\": 1000,\n"
            "  \"total_cents\": 1100\n"
            "}");
}

}  // namespace
}  // namespace mercavo
