/*
 * Builds the value form of a CalibrationCheck with one member per field, in the order the fields
 * are declared. The optional fields go through the optional putters and the two lists through the
 * list putters.
 */
#include "records/calibration_check_json.hpp"

namespace mercavo {

JsonValue calibration_check_to_json(const CalibrationCheck& check) {
  JsonValue obj = JsonValue::object();
  put_text_field(obj, "status", check.status);
  put_i64_field(obj, "sum_cents", check.sum_cents);
  put_optional_i64_field(obj, "total_cents", check.total_cents);
  put_optional_i64_field(obj, "diff_cents", check.diff_cents);
  put_f64_field(obj, "qty_sum_items", check.qty_sum_items);
  put_optional_f64_field(obj, "qty_sum_screen", check.qty_sum_screen);
  put_text_list_field(obj, "issues", check.issues);
  put_u64_list_field(obj, "row_warnings", check.row_warnings);
  return obj;
}

}  // namespace mercavo
