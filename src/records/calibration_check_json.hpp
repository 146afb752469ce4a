#pragma once
// The value form of a calibration's checks.

#include "records/calibration_check.hpp"
#include "records/json_value.hpp"

namespace mercavo {

JsonValue calibration_check_to_json(const CalibrationCheck& check);

}  // namespace mercavo
