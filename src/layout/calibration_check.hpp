#pragma once
// Whether a calibration's read can be trusted: its items against the sale total, the screen's
// article counter and each row's unit price times quantity, with messages for the user.

#include <cstdint>
#include <optional>
#include <string>

#include "records/calibration_check.hpp"
#include "records/cart.hpp"

namespace mercavo {

// Checks a read cart; no cart means no items table was found. Never fails. Status "error"
// without a cart or without items, "warn" when some message was given, else "ok".
CalibrationCheck check_calibration(const std::optional<Cart>& cart);

// Money as the user reads it: -$1,234.56.
std::string format_money_cents(std::int64_t cents);

}  // namespace mercavo
