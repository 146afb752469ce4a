/*
 * Compares a read cart with what the screen shows: the sum of item amounts against the total, the
 * summed quantities against the screen's counter, and each row's unit price times quantity against
 * its amount. Each mismatch adds a Spanish message. The two formatters here render money as
 * $1,234.56 and numbers without exponents. Sums and the difference are filled before the
 * empty-items return, so an error check still carries them.
 */
#include "layout/calibration_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/numbers.hpp"

namespace mercavo {
namespace {

// The shortest decimal form that reads back as the same value, written without an exponent and
// without a decimal point for whole values: 3, 2.5, 0.125, 0.00001.
std::string format_number(double value) {
  // fmt's default form is the shortest that reads back but may use an exponent (1e-05); only that
  // case is rewritten below.
  std::string text = fmt::format("{}", value);
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string mantissa = text.substr(0, e);
  std::string sign;
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.erase(0, 1);
  }
  const auto dot = mantissa.find('.');
  std::string digits = mantissa;
  int point = static_cast<int>(mantissa.size());  // digits before the decimal point
  if (dot != std::string::npos) {
    digits.erase(dot, 1);
    point = static_cast<int>(dot);
  }
  // The exponent moves the point: 1.25e-05 gives digits 125 and point 1 - 5 = -4, so 0.0000125;
  // 1e+16 gives point 17 and sixteen zeros appended.
  point += exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

}  // namespace

std::string format_money_cents(std::int64_t cents) {
  // The magnitude in unsigned arithmetic, so that the most negative value has one too.
  const std::uint64_t magnitude =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const std::string units = fmt::format("{}", magnitude / 100);
  std::string grouped;
  grouped.reserve(units.size() + units.size() / 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A comma goes before each digit that leaves a multiple of three digits after it: 1234567
    // becomes 1,234,567.
    if (i > 0 && (units.size() - i) % 3 == 0) grouped += ',';
    grouped += units[i];
  }
  // {:02} keeps two cent digits, so 5 cents reads $0.05.
  return fmt::format("{}${}.{:02}", cents < 0 ? "-" : "", grouped, magnitude % 100);
}

CalibrationCheck check_calibration(const std::optional<Cart>& cart) {
  CalibrationCheck check;
  if (!cart) {
    check.status = "error";
    check.issues.push_back("No se encontró la tabla de productos en esta captura.");
    return check;
  }

  double qty_sum = 0;
  for (const auto& item : cart->items) {
    check.sum_cents = saturating_add(check.sum_cents, item.amount_cents);
    qty_sum += item.qty;
  }
  check.qty_sum_items = round_to_thousandths(qty_sum);
  check.total_cents = cart->total_cents;
  check.qty_sum_screen = cart->qty_sum;
  // diff_cents stays empty without a read total, and that later asks the user to pick the total
  // instead of comparing.
  if (cart->total_cents) check.diff_cents = saturating_sub(*cart->total_cents, check.sum_cents);

  if (cart->items.empty()) {
    check.status = "error";
    check.issues.push_back(
        "No se leyó ningún producto. Abre una venta con 2 a 4 productos y vuelve a capturar.");
    return check;
  }

  const auto n = static_cast<std::int64_t>(cart->items.size());
  if (!check.diff_cents) {
    check.issues.push_back("No se detectó el total: elígelo abajo de la lista.");
  } else {
    const std::int64_t d = *check.diff_cents;
    // Example: with 3 items, a difference of up to 6 cents either way gives no message.
    if (saturating_abs(d) <= saturating_mul(2, n)) {
      // Within two cents per item: rounding on the screen, no message.
    } else if (d > 0) {
      check.issues.push_back(fmt::format(
          "Faltan {} respecto al total ({}) — revisa si faltó un renglón o ajusta el borde de "
          "Importe.",
          format_money_cents(d), format_money_cents(*check.total_cents)));
    } else {
      check.issues.push_back(fmt::format(
          "La suma de productos se pasa por {} respecto al total ({}) — revisa si se duplicó un "
          "monto o hay descuento.",
          format_money_cents(saturating_sub(0, d)), format_money_cents(*check.total_cents)));
    }
  }

  // Skipped when the screen shows no counter; otherwise a gap above 0.01 warns.
  if (cart->qty_sum && std::fabs(check.qty_sum_items - *cart->qty_sum) > 0.01) {
    check.issues.push_back(
        fmt::format("La suma de cantidades leídas ({}) no coincide con el contador de la "
                    "pantalla ({}).",
                    format_number(check.qty_sum_items), format_number(*cart->qty_sum)));
  }

  for (std::size_t i = 0; i < cart->items.size(); ++i) {
    const CartItem& item = cart->items[i];
    // Rows without a positive unit price cannot be checked and are passed over.
    if (!item.price_cents || *item.price_cents <= 0) continue;
    // Beyond the 64-bit range the product saturates; a non-number counts as 0.
    const std::int64_t expected =
        round_to_i64_saturating(static_cast<double>(*item.price_cents) * item.qty);
    // Five percent of the amount, but never under 100 cents: an amount of $10.00 allows $1.00, and
    // one of $50.00 allows $2.50.
    const std::int64_t tolerance =
        std::max<std::int64_t>(saturating_abs(item.amount_cents) / 20, 100);
    if (saturating_abs(saturating_sub(expected, item.amount_cents)) > tolerance) {
      // row_warnings keeps zero-based indices, while the message numbers rows from 1.
      check.row_warnings.push_back(i);
      check.issues.push_back(fmt::format(
          "Renglón {} ({}): {} × {} ≠ {}. Revisa los bordes de Cant o Descripción.", i + 1,
          item.name, format_number(item.qty), format_money_cents(*item.price_cents),
          format_money_cents(item.amount_cents)));
    }
  }

  // Status is settled only here; both error cases returned earlier.
  check.status = check.issues.empty() ? "ok" : "warn";
  return check;
}

}  // namespace mercavo
