#pragma once
// What a calibration's read looks like when checked against its own total and counter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mercavo {

struct CalibrationCheck {
  std::string status;  // "ok", "warn" or "error"
  std::int64_t sum_cents = 0;
  std::optional<std::int64_t> total_cents;
  std::optional<std::int64_t> diff_cents;
  double qty_sum_items = 0;
  std::optional<double> qty_sum_screen;
  std::vector<std::string> issues;
  std::vector<std::uint64_t> row_warnings;  // 0-based item positions
};

}  // namespace mercavo
