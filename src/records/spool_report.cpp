/*
 * Streams a SpoolReport as one JSON object, with members in field order.
 */
#include "records/spool_report.hpp"

namespace mercavo {

void write_spool_report_json(const SpoolReport& report, JsonWriter& w) {
  w.begin_object();
  w.member_text("printer", report.printer);
  w.member_text("datatype", report.datatype);
  w.member_text("driver", report.driver);
  w.member_bool("keep_printed_jobs", report.keep_printed_jobs);
  w.member_text("spool_dir", report.spool_dir);
  // The expected value becomes a nested object with one member: for example {"Ok":12} when the
  // folder listed twelve entries, or {"Err":<reason>} when it could not be listed.
  w.begin_object_member("spool_dir_readable");
  if (report.spool_dir_readable) {
    w.member_u64("Ok", *report.spool_dir_readable);
  } else {
    w.member_text("Err", report.spool_dir_readable.error());
  }
  w.end_object();
  w.member_text("note", report.note);
  w.end_object();
}

}  // namespace mercavo
