#pragma once
// JSON forms of a window read and the records it embeds: the capture report with its attempts
// and the last printed ticket. Members are always written in their fixed order; an absent value
// is null, never left out.

#include <array>
#include <cstdint>
#include <optional>

#include "records/capture_report.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "records/spool_job.hpp"
#include "records/window_read.hpp"

namespace mercavo {

// The whole pretty WindowRead object at the writer's current position (normally the top of a
// fresh pretty writer), with its capture, last ticket, cart, grid and shown written in place.
// The capture frame is never written.
void write_window_read_json(const WindowRead& read, JsonWriter& w);

// The same object in the compact style, as the live snapshot embeds it.
void write_window_read_compact_json(const WindowRead& read, JsonWriter& w);

// Member "shown": null, or an array of the three counts (pretty writer).
void write_shown_pretty_json(JsonWriter& w,
                             const std::optional<std::array<std::uint64_t, 3>>& shown);
// Member "shown" for a compact writer.
void write_shown_json(JsonWriter& w, const std::optional<std::array<std::uint64_t, 3>>& shown);

// The CaptureReport object at the writer's current position; compact for the live snapshot and
// the diagnose_program report (a pretty writer gives the pretty form).
void serialize_capture_report(const CaptureReport& report, JsonWriter& w);

// Adds member "capture" holding the CaptureReport object to an object value.
void put_capture_report_field(JsonValue& obj, const CaptureReport& report);

// The SpoolJob object at the writer's current position, its cart in the same style. Compact for
// the live snapshot's last_ticket and the ticket probe; a pretty writer gives the pretty form.
void serialize_spool_job(const SpoolJob& job, JsonWriter& w);

// Convenience: the pretty text of a read from a fresh 128-byte buffer, without a final newline.
std::string window_read_pretty_text(const WindowRead& read);

}  // namespace mercavo
