#pragma once
// The answer of a calibration run for the web interface's calibration panel, in the value form
// (object members in ascending key order, 32-bit numbers widened).

#include <string_view>

#include "layout/calibration_learning.hpp"
#include "records/json_value.hpp"

namespace mercavo {

// {"checks", "header", "note", "profile", "read" (null without a read), "total_candidates"
// ([label, fx, fy] arrays)}.
JsonValue calibration_result_to_json(const CalibrationResult& result);

// {"calibration": the result, "image": "data:image/png;base64," and the Base64 of the preview
// file's bytes, "path": the preview file's path}.
JsonValue calibration_answer_to_json(const CalibrationResult& result, std::string_view png_bytes,
                                     std::string_view path);

}  // namespace mercavo
