/*
 * Builds the calibration panel's JSON value. It holds the result's check, header texts, note,
 * profile, read and total candidates. An outer object adds the preview as a Base64 data URL and
 * its file path.
 */
#include "layout/calibration_result_json.hpp"

#include <string>

#include "layout/base64.hpp"
#include "records/calibration_check_json.hpp"
#include "records/layout_json.hpp"
#include "records/profile_json.hpp"

namespace mercavo {

JsonValue calibration_result_to_json(const CalibrationResult& result) {
  JsonValue candidates = JsonValue::array();
  for (const TotalCandidate& c : result.total_candidates) {
    // Each candidate becomes a three-element array [label, fx, fy], with the float positions
    // widened to double.
    JsonValue entry = JsonValue::array();
    entry.push_back(JsonValue::text(c.label));
    entry.push_back(JsonValue::f64(static_cast<double>(c.fx)));
    entry.push_back(JsonValue::f64(static_cast<double>(c.fy)));
    candidates.push_back(std::move(entry));
  }
  JsonValue out = JsonValue::object();
  out.set("checks", calibration_check_to_json(result.checks));
  put_text_list_field(out, "header", result.header);
  put_text_field(out, "note", result.note);
  out.set("profile", grid_profile_to_json(result.profile));
  out.set("read", layout_read_to_json(result.read));
  out.set("total_candidates", std::move(candidates));
  return out;
}

JsonValue calibration_answer_to_json(const CalibrationResult& result, std::string_view png_bytes,
                                     std::string_view path) {
  JsonValue out = JsonValue::object();
  out.set("calibration", calibration_result_to_json(result));
  // The PNG bytes are encoded whole into the URL, so this text is about four thirds of the file's
  // size.
  put_text_field(out, "image", "data:image/png;base64," + encode_base64(png_bytes));
  put_text_field(out, "path", path);
  return out;
}

}  // namespace mercavo
