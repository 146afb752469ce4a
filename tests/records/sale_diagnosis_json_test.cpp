/*
 * Tests the JSON output for sale snapshots and diagnosis records in two styles. The write_*
 * functions append members to a JsonWriter in call and field order, inside whatever object the
 * caller has opened. The put_*_field functions add a member to a JsonValue object, whose keys come
 * out sorted at every level. In these cases absent optional values appear as null and empty lists
 * as [].
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/diagnosis_json.hpp"
#include "records/sale_json.hpp"

namespace mercavo {
namespace {

// write_sale_status appends the quoted status to the end of the buffer, so the "status=" already
// there must survive unchanged.
TEST(SaleJson, StatusIsAQuotedString) {
  const struct {
    SaleStatus status;
    const char* text;
  } cases[] = {{SaleStatus::Idle, "\"idle\""},
               {SaleStatus::Selling, "\"selling\""},
               {SaleStatus::Paid, "\"paid\""}};
  for (const auto& c : cases) {
    std::string buf;
    buf.reserve(128);
    buf = "status=";
    write_sale_status(c.status, buf);
    EXPECT_EQ(buf, std::string("status=") + c.text);
  }
}

// Money fields are written as integer cents, while qty always keeps its decimal point (3.0).
// ticket_ref prints as a string when it is set.
TEST(SaleJson, SnapshotCompact) {
  SaleSnapshot s;
  s.status = SaleStatus::Selling;
  s.items = {CartItem{"Refresco", 3.0, 1800, 5400}};
  s.total_cents = 5400;
  s.ticket_ref = "T-0007";
  s.items_complete = true;
  JsonWriter w(JsonStyle::Compact);
  write_sale_snapshot_json(s, w);
  EXPECT_EQ(w.text(),
            R"({"status":"selling","items":[{"name":"Refresco","qty":3.0,"price_cents":1800,)"
            R"("amount_cents":5400}],"total_cents":5400,"ticket_ref":"T-0007",)"
            R"("items_complete":true})");
}

// A snapshot can be the value after a key in an outer object. A default snapshot is idle, with no
// items, zero total, a null ticket_ref and items_complete false.
TEST(SaleJson, EmptySnapshotInsideALinkStatus) {
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  w.member_bool("linked", true);
  w.key("sent");
  write_sale_snapshot_json(SaleSnapshot{}, w);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"linked":true,"sent":{"status":"idle","items":[],"total_cents":0,)"
                      R"("ticket_ref":null,"items_complete":false}})");
}

JavaCheck sample_java() {
  JavaCheck j;
  j.pid = 4321;
  j.exe = "C:\\SICAR\\java.exe";
  j.bits = 64;
  j.version = "1.8.0_202";
  j.bridge_dlls = {"WindowsAccessBridge-64.dll"};
  j.enabled = true;
  j.recommendation = "Todo listo.";
  return j;
}

// Each writer adds its own key (com_status, java, or the name passed in, here "ocr") to the open
// object, so the order of the calls sets the order of the members. Java fields left unset come out
// null and errors as [].
TEST(DiagnosisJson, CompactMembersInFieldOrder) {
  const ProbeResult probe{true, "3 textos", {"Cant", "Descripción"}};
  const std::vector<ComPortStatus> ports = {{"COM3", "ok", "abierto"}};
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  write_com_status_json(w, ports);
  write_java_check_json(w, sample_java());
  write_probe_result_json(w, "ocr", probe);
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"com_status":[{"port":"COM3","status":"ok","detail":"abierto"}],)"
            R"("java":{"pid":4321,"exe":"C:\\SICAR\\java.exe","bits":64,"java_home":null,)"
            R"("version":"1.8.0_202","version_source":null,"jabswitch":null,)"
            R"("bridge_dlls":["WindowsAccessBridge-64.dll"],"accessibility_properties":null,)"
            R"("enabled":true,"recommendation":"Todo listo.","errors":[]},)"
            R"("ocr":{"available":true,"note":"3 textos","sample":["Cant","Descripción"]}})");
}

// The writer keeps call order (java, then com_status), while the value form sorts the same two
// keys the other way round.
TEST(DiagnosisJson, NoJavaAndNoPorts) {
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  write_java_check_json(w, std::nullopt);
  write_com_status_json(w, {});
  w.end_object();
  EXPECT_EQ(w.text(), R"({"java":null,"com_status":[]})");

  JsonValue report = JsonValue::object();
  put_java_check_field(report, std::nullopt);
  put_com_status_field(report, {});
  EXPECT_EQ(report.to_compact(), R"({"com_status":[],"java":null})");
}

// Sorting reaches the nested objects as well: the port entry and the java record list their keys
// alphabetically.
TEST(DiagnosisJson, ValueFormSortsEveryObject) {
  JsonValue report = JsonValue::object();
  put_probe_result_field(report, "display", ProbeResult{false, "sin puertos", {}});
  put_java_check_field(report, sample_java());
  const std::vector<ComPortStatus> ports = {{"COM1", "error", "ocupado"}};
  put_com_status_field(report, ports);
  EXPECT_EQ(report.to_compact(),
            R"({"com_status":[{"detail":"ocupado","port":"COM1","status":"error"}],)"
            R"("display":{"available":false,"note":"sin puertos","sample":[]},)"
            R"("java":{"accessibility_properties":null,"bits":64,)"
            R"("bridge_dlls":["WindowsAccessBridge-64.dll"],"enabled":true,"errors":[],)"
            R"("exe":"C:\\SICAR\\java.exe","jabswitch":null,"java_home":null,"pid":4321,)"
            R"("recommendation":"Todo listo.","version":"1.8.0_202","version_source":null}})");
}

}  // namespace
}  // namespace mercavo
