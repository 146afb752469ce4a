/*
 * Tests the JSON forms of a window read and of the capture report, spool job and cart nested in
 * it. write_window_read_json writes through a pretty JsonWriter with two-space indentation, and
 * window_read_pretty_text must give the same bytes. write_window_read_compact_json writes one line
 * through a compact writer. Each member comes in a fixed order, with null or [] when absent, and
 * the capture frame is not written. serialize_capture_report and serialize_spool_job also write on
 * their own, and put_capture_report_field gives the key-sorted value form.
 */
#include "records/window_read_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace mercavo {
namespace {

// One failed attempt with a message and one successful attempt whose error is empty, so both the
// string and the null form of the error appear. The negative left edge checks signed numbers.
CaptureReport sample_capture_report() {
  CaptureReport report;
  report.method = "printwindow";
  report.attempts = {{"wgc", false, "no disponible", 3}, {"printwindow", true, std::nullopt, 15}};
  report.rect = std::array<std::int32_t, 4>{-8, 10, 1366, 768};
  report.dpi = 96;
  report.covered_points = 2;
  report.covered_by = "Aviso";
  report.width = 1366;
  report.height = 768;
  return report;
}

Cart sample_read_cart() {
  Cart cart;
  // The quotes inside the name check escaping. The single empty code entry must appear as [null].
  cart.items = {{"Coca \"1L\"", 2.0, 1850, 3700}};
  cart.total_cents = 3700;
  cart.codes = {std::nullopt};
  return cart;
}

// Uses its own capture report, with one attempt and no covered points, so the expected text shows
// covered_points 0 and covered_by null.
WindowRead sample_read() {
  WindowRead read;
  read.at = "12:34:56";
  read.program = "sicar";
  read.method = "ocr";
  read.read_ms = 42;
  read.raw = {"Coca \"1L\""};
  read.cart = sample_read_cart();
  CaptureReport report;
  report.attempts = {{"printwindow", true, std::nullopt, 15}};
  report.method = "printwindow";
  report.rect = std::array<std::int32_t, 4>{-8, 10, 1366, 768};
  report.dpi = 96;
  report.width = 1366;
  report.height = 768;
  read.capture = report;
  read.foreground = true;
  read.shown = std::array<std::uint64_t, 3>{1, 2, 3};
  read.unchanged = true;
  return read;
}

std::string pretty(const WindowRead& read) {
  JsonWriter w(JsonStyle::Pretty, 128);
  write_window_read_json(read, w);
  return w.take();
}

std::string compact(const WindowRead& read) {
  JsonWriter w(JsonStyle::Compact);
  write_window_read_compact_json(read, w);
  return w.take();
}

// Compared byte for byte: any change to indentation, to the space after colons, to member order or
// to the number form (qty 2.0) fails it. Empty arrays stay on one line as [], while non-empty ones
// put each element on its own line.
TEST(WindowReadJson, PrettyLayoutByteForByte) {
  const char* expected = R"({
  "at": "12:34:56",
  "program": "sicar",
  "window": null,
  "method": "ocr",
  "read_ms": 42,
  "error": null,
  "raw": [
    "Coca \"1L\""
  ],
  "rows": [],
  "cart": {
    "items": [
      {
        "name": "Coca \"1L\"",
        "qty": 2.0,
        "price_cents": 1850,
        "amount_cents": 3700
      }
    ],
    "total_cents": 3700,
    "payment_screen": false,
    "folio": null,
    "unparsed_money_rows": 0,
    "codes": [
      null
    ],
    "qty_sum": null,
    "partial": false
  },
  "printer_jobs": 0,
  "capture": {
    "method": "printwindow",
    "attempts": [
      {
        "method": "printwindow",
        "ok": true,
        "error": null,
        "ms": 15
      }
    ],
    "rect": [
      -8,
      10,
      1366,
      768
    ],
    "dpi": 96,
    "minimized": false,
    "covered_points": 0,
    "covered_by": null,
    "width": 1366,
    "height": 768
  },
  "last_ticket": null,
  "paused": null,
  "payment_hint": false,
  "overlays": [],
  "grid": null,
  "foreground": true,
  "shown": [
    1,
    2,
    3
  ],
  "partial": false,
  "unchanged": true
})";
  EXPECT_EQ(pretty(sample_read()), expected);
  EXPECT_EQ(window_read_pretty_text(sample_read()), expected);
}

// program is optional and so null, but method is a plain string and so "". The loop checks that
// the pretty form shows the same nulls and empty arrays at top-level indentation.
TEST(WindowReadJson, AbsentMembersAreNullNeverLeftOut) {
  WindowRead read;
  read.at = "08:00:00";
  read.error = "No encontramos la ventana de SICAR.";
  EXPECT_EQ(compact(read),
            R"({"at":"08:00:00","program":null,"window":null,"method":"","read_ms":0,)"
            R"("error":"No encontramos la ventana de SICAR.","raw":[],"rows":[],"cart":null,)"
            R"("printer_jobs":0,"capture":null,"last_ticket":null,"paused":null,)"
            R"("payment_hint":false,"overlays":[],"grid":null,"foreground":false,"shown":null,)"
            R"("partial":false,"unchanged":false})");
  const std::string text = pretty(read);
  for (const char* line :
       {"\n  \"cart\": null,\n", "\n  \"capture\": null,\n", "\n  \"last_ticket\": null,\n",
        "\n  \"grid\": null,\n", "\n  \"shown\": null,\n", "\n  \"raw\": [],\n",
        "\n  \"rows\": [],\n", "\n  \"overlays\": [],\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// Here the grid's 0.1f is written in its shortest form, 0.1, and the float maximum as
// 3.4028235e+38. Neither the capture frame's image and words nor its key appear, and the text
// holds no newline.
TEST(WindowReadJson, CompactEmbedsCompactRecordsAndSkipsTheFrame) {
  WindowRead read = sample_read();
  LayoutGrid grid;
  grid.header_y = 0.1f;
  grid.bottom_y = std::numeric_limits<float>::max();
  read.grid = grid;
  read.capture_frame = CaptureFrame{BgraImage{{1, 2, 3, 4}, 1, 1}, {{"palabra", 1, 2, 3, 4}}};
  const std::string text = compact(read);
  EXPECT_NE(text.find(R"("grid":{"header_y":0.1,"header_h":0.0,"qty_x":null,)"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("bottom_y":3.4028235e+38})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("cart":{"items":[{"name":"Coca \"1L\"","qty":2.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("shown":[1,2,3],"partial":false,"unchanged":true})"), std::string::npos);
  EXPECT_EQ(text.find("palabra"), std::string::npos);
  EXPECT_EQ(text.find("capture_frame"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// last_ticket and grid are set so that they print as objects. Each key is searched with a newline
// and two spaces in front, which matches only top-level members, and each must come after the one
// before it.
TEST(WindowReadJson, MembersComeInTheirFixedOrder) {
  WindowRead read = sample_read();
  read.last_ticket = SpoolJob{};
  read.grid = LayoutGrid{};
  const std::string text = pretty(read);
  const char* order[] = {"at",      "program",     "window", "method",       "read_ms",
                         "error",   "raw",         "rows",   "cart",         "printer_jobs",
                         "capture", "last_ticket", "paused", "payment_hint", "overlays",
                         "grid",    "foreground",  "shown",  "partial",      "unchanged"};
  std::size_t last = 0;
  for (const char* key : order) {
    const std::size_t at = text.find(std::string("\n  \"") + key + "\": ");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
}

TEST(CaptureReportJson, CompactForms) {
  JsonWriter w(JsonStyle::Compact);
  serialize_capture_report(sample_capture_report(), w);
  EXPECT_EQ(w.take(),
            R"({"method":"printwindow","attempts":[{"method":"wgc","ok":false,)"
            R"("error":"no disponible","ms":3},{"method":"printwindow","ok":true,"error":null,)"
            R"("ms":15}],"rect":[-8,10,1366,768],"dpi":96,"minimized":false,)"
            R"("covered_points":2,"covered_by":"Aviso","width":1366,"height":768})");

  // An empty report writes method and rect as null and its counts as 0, without dropping any key.
  JsonWriter empty(JsonStyle::Compact);
  serialize_capture_report(CaptureReport{}, empty);
  EXPECT_EQ(empty.take(), R"({"method":null,"attempts":[],"rect":null,"dpi":0,"minimized":false,)"
                          R"("covered_points":0,"covered_by":null,"width":0,"height":0})");
}

// Nested inside a pretty read, the report's members sit at four spaces. An empty attempts list
// still prints as [] on one line.
TEST(CaptureReportJson, PrettyWithoutRectOrAttempts) {
  WindowRead read = sample_read();
  read.capture = CaptureReport{};
  read.capture->minimized = true;
  const std::string text = pretty(read);
  EXPECT_NE(text.find(R"(  "capture": {
    "method": null,
    "attempts": [],
    "rect": null,
    "dpi": 0,
    "minimized": true,)"),
            std::string::npos)
      << text;
}

// The value form also sorts the keys inside each attempt, not just the report's own keys.
TEST(CaptureReportJson, ValueFormSortsMembers) {
  JsonValue obj = JsonValue::object();
  put_capture_report_field(obj, sample_capture_report());
  EXPECT_EQ(obj.to_compact(),
            R"({"capture":{"attempts":[{"error":"no disponible","method":"wgc","ms":3,"ok":false},)"
            R"({"error":null,"method":"printwindow","ms":15,"ok":true}],"covered_by":"Aviso",)"
            R"("covered_points":2,"dpi":96,"height":768,"method":"printwindow",)"
            R"("minimized":false,"rect":[-8,10,1366,768],"width":1366}})");

  JsonValue bare = JsonValue::object();
  put_capture_report_field(bare, CaptureReport{});
  EXPECT_EQ(bare.to_compact(),
            R"({"capture":{"attempts":[],"covered_by":null,"covered_points":0,"dpi":0,)"
            R"("height":0,"method":null,"minimized":false,"rect":null,"width":0}})");
}

// job_id is the largest 32-bit unsigned value; it must print as a plain integer.
SpoolJob sample_job() {
  SpoolJob job;
  job.at = "13:05:09";
  job.job_id = 4294967295u;
  job.document = "Ticket 0042";
  job.datatype = "RAW";
  job.bytes = 1234;
  job.errors = {};
  job.lines = {"TOTAL $37.00", "Gracias"};
  job.cart = sample_read_cart();
  job.format = "escpos";
  job.saved = {"C:/x.bin"};
  return job;
}

TEST(SpoolJobJson, CompactMembersInOrder) {
  JsonWriter w(JsonStyle::Compact);
  serialize_spool_job(sample_job(), w);
  EXPECT_EQ(w.take(),
            R"({"at":"13:05:09","job_id":4294967295,"document":"Ticket 0042","datatype":"RAW",)"
            R"("source":null,"bytes":1234,"errors":[],"lines":["TOTAL $37.00","Gracias"],)"
            R"("cart":{"items":[{"name":"Coca \"1L\"","qty":2.0,"price_cents":1850,)"
            R"("amount_cents":3700}],"total_cents":3700,"payment_screen":false,"folio":null,)"
            R"("unparsed_money_rows":0,"codes":[null],"qty_sum":null,"partial":false},)"
            R"("format":"escpos","saved":["C:/x.bin"]})");

  // An unset source is null, but a set one prints as a string. The job's plain strings stay ""
  // when empty, and its cart is null.
  SpoolJob bare;
  bare.source = "spool";
  JsonWriter b(JsonStyle::Compact);
  serialize_spool_job(bare, b);
  EXPECT_EQ(b.take(),
            R"({"at":"","job_id":0,"document":"","datatype":"","source":"spool","bytes":0,)"
            R"("errors":[],"lines":[],"cart":null,"format":"","saved":[]})");
}

// With its cart reset, the job nested in a pretty read prints cart as null and keeps errors as []
// on one line. The paused member follows directly after the job.
TEST(SpoolJobJson, PrettyInsideAPrettyRead) {
  WindowRead read;
  read.at = "09:00:00";
  SpoolJob job = sample_job();
  job.cart.reset();
  read.last_ticket = job;
  const std::string text = pretty(read);
  EXPECT_NE(text.find(R"(  "last_ticket": {
    "at": "13:05:09",
    "job_id": 4294967295,
    "document": "Ticket 0042",
    "datatype": "RAW",
    "source": null,
    "bytes": 1234,
    "errors": [],
    "lines": [
      "TOTAL $37.00",
      "Gracias"
    ],
    "cart": null,
    "format": "escpos",
    "saved": [
      "C:/x.bin"
    ]
  },
  "paused": null,)"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace mercavo
