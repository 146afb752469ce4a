// The diagnosis report, the printer and the spool report in their JSON forms.

#include <gtest/gtest.h>

#include "records/diagnosis_json.hpp"
#include "records/printer_info.hpp"
#include "records/spool_report.hpp"

namespace mercavo {
namespace {

// Fills a spread of fields, nested java and ocr included. Everything else keeps its default, which
// the expected texts pin as well.
DiagnosisReport sample_report() {
  DiagnosisReport r;
  r.program = "title:Caja";
  r.found = true;
  r.process = "javaw.exe";
  r.window_title = "Caja \"1\"";
  r.is_java = true;
  r.com_ports = {"ttyS0 (serial)"};
  r.com_status = {{"ttyS0", "libre", "Nadie lo está usando ahora."}};
  r.java = JavaCheck{};
  r.java->pid = 9;
  r.java->bits = 64;
  r.advice = {"Uno"};
  r.ocr.available = true;
  r.ocr.sample = {"a", "b"};
  r.windows = {"Caja \"1\""};
  return r;
}

// The writer form follows the record's field order. Unset optional members print null, and the
// default capture, display and window_read blocks print in full.
TEST(DiagnosisReportJson, CompactFormKeepsTheRecordsOrder) {
  JsonWriter w(JsonStyle::Compact);
  write_diagnosis_report_json(sample_report(), w);
  EXPECT_EQ(
      w.text(),
      R"j({"program":"title:Caja","found":true,"process":"javaw.exe","window_title":"Caja \"1\"",)j"
      R"j("is_java":true,"com_ports":["ttyS0 (serial)"],"com_status":[{"port":"ttyS0",)j"
      R"j("status":"libre","detail":"Nadie lo está usando ahora."}],"capture":{"method":null,)j"
      R"j("attempts":[],"rect":null,"dpi":0,"minimized":false,"covered_points":0,)j"
      R"j("covered_by":null,"width":0,"height":0},"java":{"pid":9,"exe":null,"bits":64,)j"
      R"j("java_home":null,"version":null,"version_source":null,"jabswitch":null,)j"
      R"j("bridge_dlls":[],"accessibility_properties":null,"enabled":false,"recommendation":"",)j"
      R"j("errors":[]},"advice":["Uno"],"display":{"available":false,"note":"","sample":[]},)j"
      R"j("window_read":{"available":false,"note":"","sample":[]},"ocr":{"available":true,)j"
      R"j("note":"","sample":["a","b"]},"windows":["Caja \"1\""]})j");
}

// Only program is set, so java, which has no value, appears as null here, and every object at
// every level has its keys sorted.
TEST(DiagnosisReportJson, ValueFormSortsEveryObjectAndWritesNulls) {
  DiagnosisReport r;
  r.program = "sicar";
  const std::string text = diagnosis_report_value(r).to_compact();
  EXPECT_EQ(
      text,
      R"j({"advice":[],"capture":{"attempts":[],"covered_by":null,"covered_points":0,"dpi":0,)j"
      R"j("height":0,"method":null,"minimized":false,"rect":null,"width":0},"com_ports":[],)j"
      R"j("com_status":[],"display":{"available":false,"note":"","sample":[]},"found":false,)j"
      R"j("is_java":false,"java":null,"ocr":{"available":false,"note":"","sample":[]},)j"
      R"j("process":null,"program":"sicar","window_read":{"available":false,"note":"",)j"
      R"j("sample":[]},"window_title":null,"windows":[]})j");
}

TEST(PrinterInfoJson, BothForms) {
  // The positional fields map, by the expected text, to name, port, driver, is_default, offline,
  // ticket_like and is_virtual.
  PrinterInfo p{"Caja", "socket://10.0.0.9:9100", "Local Raw Printer", true, false, true, false};
  JsonWriter w(JsonStyle::Compact);
  write_printer_info_json(p, w);
  EXPECT_EQ(w.text(),
            R"j({"name":"Caja","port":"socket://10.0.0.9:9100","driver":"Local Raw Printer",)j"
            R"j("is_default":true,"offline":false,"ticket_like":true,"is_virtual":false})j");
  // The value form holds the same members with their keys sorted.
  EXPECT_EQ(printer_info_value(p).to_compact(),
            R"j({"driver":"Local Raw Printer","is_default":true,"is_virtual":false,"name":"Caja",)j"
            R"j("offline":false,"port":"socket://10.0.0.9:9100","ticket_like":true})j");
}

// spool_dir_readable holds either a count or an error. The writer renders it as an object with one
// member, "Ok" with the count or "Err" with the message.
TEST(SpoolReportJson, OkOrErrOutcome) {
  SpoolReport r;
  r.printer = "Caja";
  r.datatype = "RAW";
  r.spool_dir = "/var/spool/cups";
  r.spool_dir_readable = 3u;
  r.note = "n";
  JsonWriter ok(JsonStyle::Compact);
  write_spool_report_json(r, ok);
  EXPECT_EQ(ok.text(),
            R"j({"printer":"Caja","datatype":"RAW","driver":"","keep_printed_jobs":false,)j"
            R"j("spool_dir":"/var/spool/cups","spool_dir_readable":{"Ok":3},"note":"n"})j");
  // Assigning std::unexpected switches the same report to its error case.
  r.spool_dir_readable = std::unexpected("Permission denied (código 13)");
  JsonWriter err(JsonStyle::Compact);
  write_spool_report_json(r, err);
  EXPECT_NE(err.text().find(R"j("spool_dir_readable":{"Err":"Permission denied (código 13)"})j"),
            std::string::npos);
}

}  // namespace
}  // namespace mercavo
