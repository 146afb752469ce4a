/*
 * Tests the check that compares a read cart with its total and with the item counter shown on
 * screen, and the money formatter used in its messages. The helpers item and cart_of build carts
 * for check_calibration. Each test then compares the status ("ok", "warn" or "error"), the exact
 * issue texts in their order, the sums and the indices of flagged rows. The last test pushes
 * amounts to the ends of the 64-bit range to show that sums, differences and row products clamp
 * there.
 */
#include "layout/calibration_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mercavo {
namespace {

// The extreme amounts, used both as inputs to format and as cart values that would overflow if
// summed without clamping.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

using Issues = std::vector<std::string>;

// Issues are compared with EXPECT_EQ, so these must match the checker's wording exactly, accents
// and punctuation included.
const std::string kNoTable = "No se encontró la tabla de productos en esta captura.";
const std::string kNoItems =
    "No se leyó ningún producto. Abre una venta con 2 a 4 productos y vuelve a capturar.";
const std::string kNoTotal = "No se detectó el total: elígelo abajo de la lista.";

// Field order in the CartItem is name, quantity, price, amount. A default item has no price, and
// the table shows that rows without a price are never flagged.
CartItem item(std::int64_t amount, double qty = 1, std::optional<std::int64_t> price = std::nullopt,
              std::string name = "Producto") {
  return CartItem{std::move(name), qty, price, amount};
}

// counter fills qty_sum, the count read from the screen. With no counter, the table shows that no
// quantity issue is raised.
Cart cart_of(std::vector<CartItem> items, std::optional<std::int64_t> total,
             std::optional<double> counter = std::nullopt) {
  Cart cart;
  cart.items = std::move(items);
  cart.total_cents = total;
  cart.qty_sum = counter;
  return cart;
}

// Digits are grouped by three with commas and the minus sign goes before the dollar sign. kMin
// must format without negating into overflow, and its magnitude ends in .08, one cent more than
// kMax.
TEST(FormatMoneyCents, Table) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "$0.00"},
      {5, "$0.05"},
      {123456, "$1,234.56"},
      {-250, "-$2.50"},
      {100000, "$1,000.00"},
      {99999, "$999.99"},
      {12345678901, "$123,456,789.01"},
      {kMax, "$92,233,720,368,547,758.07"},
      {kMin, "-$92,233,720,368,547,758.08"},
  };
  for (const auto& [cents, text] : cases) EXPECT_EQ(format_money_cents(cents), text) << cents;
}

// With no cart at all, only the missing-table issue is reported and every number is left at zero
// or empty.
TEST(CheckCalibration, NoCart) {
  const CalibrationCheck check = check_calibration(std::nullopt);
  EXPECT_EQ(check.status, "error");
  EXPECT_EQ(check.issues, Issues{kNoTable});
  EXPECT_EQ(check.sum_cents, 0);
  EXPECT_EQ(check.qty_sum_items, 0);
  EXPECT_FALSE(check.total_cents);
  EXPECT_FALSE(check.diff_cents);
  EXPECT_FALSE(check.qty_sum_screen);
  EXPECT_TRUE(check.row_warnings.empty());
}

// An empty item list still carries the total and counter through. The difference is total minus
// the zero sum, 4550 − 0 = 4550.
TEST(CheckCalibration, NoItems) {
  const CalibrationCheck check = check_calibration(cart_of({}, 4550, 3));
  EXPECT_EQ(check.status, "error");
  EXPECT_EQ(check.issues, Issues{kNoItems});
  EXPECT_EQ(check.sum_cents, 0);
  EXPECT_EQ(check.total_cents, 4550);
  EXPECT_EQ(check.diff_cents, 4550);
  EXPECT_EQ(check.qty_sum_screen, 3);
  EXPECT_EQ(check.qty_sum_items, 0);
}

// Each case isolates one rule. The row tolerance is shown by 2 × $10.00 = $20.00 against $21.00:
// off by 100 cents, which is within max(5%, $1). Against $25.00 it is 500 cents off and warns.
TEST(CheckCalibration, Table) {
  // These three amounts sum to 1000 cents. With 2 cents allowed per item, a total of 1006 is
  // within 6 and passes, while 1007 is 7 off and warns with a "Faltan" message.
  const std::vector<CartItem> three = {item(300), item(300), item(400)};
  struct Case {
    std::string label;
    Cart cart;
    std::string status;
    Issues issues;
    // Warnings are zero-based row indices, while messages number rows from 1, so "Renglón 2" pairs
    // with index 1.
    std::vector<std::uint64_t> warnings;
  };
  const Case cases[] = {
      {"within 2 cents per item", cart_of(three, 1006), "ok", {}, {}},
      {"one cent more is missing",
       cart_of(three, 1007),
       "warn",
       {"Faltan $0.07 respecto al total ($10.07) — revisa si faltó un renglón o ajusta el borde "
        "de Importe."},
       {}},
      {"the items pass the total",
       cart_of({item(1500)}, 1000),
       "warn",
       {"La suma de productos se pasa por $5.00 respecto al total ($10.00) — revisa si se "
        "duplicó un monto o hay descuento."},
       {}},
      {"no total", cart_of({item(2000, 2, 1000)}, std::nullopt), "warn", {kNoTotal}, {}},
      {"counter within 0.01",
       cart_of({item(100), item(100), item(100, 1.004)}, 300, 3),
       "ok",
       {},
       {}},
      {"counter off",
       cart_of({item(100), item(100), item(100, 1.5)}, 300, 3),
       "warn",
       {"La suma de cantidades leídas (3.5) no coincide con el contador de la pantalla (3)."},
       {}},
      {"row within max(5%, $1)", cart_of({item(2100, 2, 1000)}, 2100), "ok", {}, {}},
      {"row off",
       cart_of({item(2500, 2, 1000, "Coca Cola")}, 2500),
       "warn",
       {"Renglón 1 (Coca Cola): 2 × $10.00 ≠ $25.00. Revisa los bordes de Cant o Descripción."},
       {0}},
      {"weights are written as they are",
       cart_of({item(850), item(5000, 0.125, 15900, "Jamón")}, 5850),
       "warn",
       {"Renglón 2 (Jamón): 0.125 × $159.00 ≠ $50.00. Revisa los bordes de Cant o Descripción."},
       {1}},
      {"quantities are written without an exponent",
       cart_of({item(5000, 1e-5, 100, "a"), item(100, 1e20, 1, "b")}, 5100),
       "warn",
       {"Renglón 1 (a): 0.00001 × $1.00 ≠ $50.00. Revisa los bordes de Cant o Descripción.",
        "Renglón 2 (b): 100000000000000000000 × $0.01 ≠ $1.00. Revisa los bordes de Cant o "
        "Descripción."},
       {0, 1}},
      {"no price or price 0 is never warned",
       cart_of({item(2500, 2, std::nullopt), item(2500, 2, 0)}, 5000),
       "ok",
       {},
       {}},
      {"issues in order: total, counter, rows",
       cart_of({item(2500, 2, 1000, "A"), item(100, 1, 100, "B")}, std::nullopt, 2),
       "warn",
       {kNoTotal,
        "La suma de cantidades leídas (3) no coincide con el contador de la pantalla (2).",
        "Renglón 1 (A): 2 × $10.00 ≠ $25.00. Revisa los bordes de Cant o Descripción."},
       {0}},
  };
  // The label is streamed into each failure so a broken case can be told apart in the loop.
  for (const Case& c : cases) {
    const CalibrationCheck check = check_calibration(c.cart);
    EXPECT_EQ(check.status, c.status) << c.label;
    EXPECT_EQ(check.issues, c.issues) << c.label;
    EXPECT_EQ(check.row_warnings, c.warnings) << c.label;
  }
}

// Sum 1000 + 2000 = 3000 and difference 2990 − 3000 = −10, so diff is total minus sum. The
// quantities add to 3.0009 and are expected as 3.001, so the item quantity sum comes back rounded
// to three decimals.
TEST(CheckCalibration, SumsAndDifference) {
  const CalibrationCheck check =
      check_calibration(cart_of({item(1000, 1.0005), item(2000, 2.0004)}, 2990, 3));
  EXPECT_EQ(check.sum_cents, 3000);
  EXPECT_EQ(check.total_cents, 2990);
  EXPECT_EQ(check.diff_cents, -10);
  EXPECT_DOUBLE_EQ(check.qty_sum_items, 3.001);
  EXPECT_EQ(check.qty_sum_screen, 3);
}

// For example, kMax + kMax clamps to kMax and kMin − kMax clamps to kMin. The message still
// formats the excess as kMax cents.
TEST(CheckCalibration, ExtremeValuesNeverOverflow) {
  // Sums, differences and products saturate at the ends of the 64-bit range.
  const CalibrationCheck sums = check_calibration(cart_of({item(kMax), item(kMax)}, kMin));
  EXPECT_EQ(sums.sum_cents, kMax);
  EXPECT_EQ(sums.diff_cents, kMin);
  ASSERT_FALSE(sums.issues.empty());
  EXPECT_EQ(sums.issues[0],
            "La suma de productos se pasa por $92,233,720,368,547,758.07 respecto al total "
            "(-$92,233,720,368,547,758.08) — revisa si se duplicó un monto o hay descuento.");

  const CalibrationCheck rows =
      check_calibration(cart_of({item(kMin, 1e30, kMax, "huge"), item(5, std::nan(""), 100, "nan"),
                                 item(kMax, std::numeric_limits<double>::infinity(), kMax, "inf")},
                                std::nullopt));
  // Price x 1e30 saturates at the top against the lowest amount; NaN x 100 reads as 0, within
  // $1 of 5 cents; inf saturates to the same top value as the amount.
  EXPECT_EQ(rows.row_warnings, (std::vector<std::uint64_t>{0}));
}

}  // namespace
}  // namespace mercavo
