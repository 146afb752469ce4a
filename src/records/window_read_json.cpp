/*
 * Writes a WindowRead and the records it embeds, in both streamed and JsonValue forms.
 * write_window_read emits the read's members in a fixed order. For the cart, grid and shown
 * members it picks the pretty or compact writer from the JsonWriter's own style. The capture
 * report and the last ticket each have their own object writer, called here and also public.
 * window_read_pretty_text wraps all of this for callers that just want pretty text.
 */
#include "records/window_read_json.hpp"

#include "records/cart_json.hpp"
#include "records/layout_json.hpp"

namespace mercavo {
namespace {

// Called only by serialize_capture_report, once per attempt, in the report's order.
void write_attempt(JsonWriter& w, const CaptureAttempt& attempt) {
  w.begin_object();
  w.member_text("method", attempt.method);
  w.member_bool("ok", attempt.ok);
  w.member_text("error", attempt.error);
  w.member_u64("ms", attempt.ms);
  w.end_object();
}

// The read's members in their fixed order. The writer's style decides pretty or compact; the
// embedded cart, grid, capture and ticket are written in the same style.
void write_window_read(const WindowRead& read, JsonWriter& w) {
  // Read once, so every embedded part follows the style the writer was built with.
  const bool pretty = w.pretty();
  w.begin_object();
  w.member_text("at", read.at);
  w.member_text("program", read.program);
  w.member_text("window", read.window);
  w.member_text("method", read.method);
  w.member_u64("read_ms", read.read_ms);
  w.member_text("error", read.error);
  w.member_text_list("raw", read.raw);
  w.member_text_list("rows", read.rows);
  if (pretty) {
    write_cart_pretty_json(w, "cart", read.cart);
  } else {
    write_cart_json(w, "cart", read.cart);
  }
  w.member_u64("printer_jobs", read.printer_jobs);
  // The key is written first, then either the object or null, so the member is present even when
  // there is nothing to report.
  w.key("capture");
  if (read.capture) {
    serialize_capture_report(*read.capture, w);
  } else {
    w.null();
  }
  w.key("last_ticket");
  if (read.last_ticket) {
    serialize_spool_job(*read.last_ticket, w);
  } else {
    w.null();
  }
  w.member_text("paused", read.paused);
  w.member_bool("payment_hint", read.payment_hint);
  w.member_text_list("overlays", read.overlays);
  if (pretty) {
    write_layout_grid_pretty_json(w, "grid", read.grid);
  } else {
    write_layout_grid_json(w, "grid", read.grid);
  }
  w.member_bool("foreground", read.foreground);
  if (pretty) {
    write_shown_pretty_json(w, read.shown);
  } else {
    write_shown_json(w, read.shown);
  }
  w.member_bool("partial", read.partial);
  // capture_frame gets no member: the object ends after "unchanged".
  w.member_bool("unchanged", read.unchanged);
  w.end_object();
}

}  // namespace

// The output is pretty or compact according to the writer's style, not the function called.
void write_window_read_json(const WindowRead& read, JsonWriter& w) {
  write_window_read(read, w);
}

// Identical to write_window_read_json. The text is compact only when w was built as a compact
// writer.
void write_window_read_compact_json(const WindowRead& read, JsonWriter& w) {
  write_window_read(read, w);
}

// Makes the same calls as the compact form; any difference in layout comes from the writer's
// style.
void write_shown_pretty_json(JsonWriter& w,
                             const std::optional<std::array<std::uint64_t, 3>>& shown) {
  write_shown_json(w, shown);
}

// Member "shown": null when absent, otherwise the three counts as an array of unsigned integers.
void write_shown_json(JsonWriter& w, const std::optional<std::array<std::uint64_t, 3>>& shown) {
  if (!shown) {
    w.member_null("shown");
    return;
  }
  w.member_u64_list("shown", *shown);
}

// Each attempt becomes its own object through write_attempt. A missing rect is written as null,
// not omitted.
void serialize_capture_report(const CaptureReport& report, JsonWriter& w) {
  w.begin_object();
  w.member_text("method", report.method);
  w.begin_array_member("attempts");
  for (const auto& attempt : report.attempts) write_attempt(w, attempt);
  w.end_array();
  if (report.rect) {
    w.begin_array_member("rect");
    // The coordinates are signed, and going out through i64 keeps negative values' signs.
    for (std::int32_t v : *report.rect) w.i64(v);
    w.end_array();
  } else {
    w.member_null("rect");
  }
  w.member_u64("dpi", report.dpi);
  w.member_bool("minimized", report.minimized);
  w.member_u64("covered_points", report.covered_points);
  w.member_text("covered_by", report.covered_by);
  w.member_u64("width", report.width);
  w.member_u64("height", report.height);
  w.end_object();
}

// The JsonValue counterpart of serialize_capture_report, stored as member "capture" of obj, with
// the same keys.
void put_capture_report_field(JsonValue& obj, const CaptureReport& report) {
  JsonValue capture = JsonValue::object();
  put_optional_text_field(capture, "method", report.method);
  JsonValue::Array attempts;
  attempts.reserve(report.attempts.size());
  for (const auto& attempt : report.attempts) {
    JsonValue item = JsonValue::object();
    put_text_field(item, "method", attempt.method);
    put_bool_field(item, "ok", attempt.ok);
    put_optional_text_field(item, "error", attempt.error);
    // The attempt's time is set directly as an unsigned 64-bit value.
    item.set("ms", JsonValue::u64(attempt.ms));
    attempts.push_back(std::move(item));
  }
  capture.set("attempts", JsonValue::array(std::move(attempts)));
  if (report.rect) {
    JsonValue::Array rect;
    for (std::int32_t v : *report.rect) rect.push_back(JsonValue::i64(v));
    capture.set("rect", JsonValue::array(std::move(rect)));
  } else {
    capture.set("rect", JsonValue::null());
  }
  put_u32_field(capture, "dpi", report.dpi);
  put_bool_field(capture, "minimized", report.minimized);
  put_u32_field(capture, "covered_points", report.covered_points);
  put_optional_text_field(capture, "covered_by", report.covered_by);
  put_u32_field(capture, "width", report.width);
  put_u32_field(capture, "height", report.height);
  obj.set("capture", std::move(capture));
}

void serialize_spool_job(const SpoolJob& job, JsonWriter& w) {
  w.begin_object();
  w.member_text("at", job.at);
  w.member_u64("job_id", job.job_id);
  w.member_text("document", job.document);
  w.member_text("datatype", job.datatype);
  w.member_text("source", job.source);
  w.member_u64("bytes", job.bytes);
  w.member_text_list("errors", job.errors);
  w.member_text_list("lines", job.lines);
  // The ticket's cart is written with write_cart_json whatever the writer's style.
  write_cart_json(w, "cart", job.cart);
  w.member_text("format", job.format);
  // The job's raw data gets no member; the object ends after "saved".
  w.member_text_list("saved", job.saved);
  w.end_object();
}

// Uses a fresh pretty writer, so the read and every embedded part come out in the pretty style.
// take() hands back the finished text.
std::string window_read_pretty_text(const WindowRead& read) {
  JsonWriter w(JsonStyle::Pretty, 128);
  write_window_read_json(read, w);
  return w.take();
}

}  // namespace mercavo
