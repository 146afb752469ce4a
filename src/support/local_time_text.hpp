#pragma once
// The local-time texts of the support records: the clock time of log lines, the date in the
// daily log's name, and the RFC 3339 times of incidents.

#include <string>

#include "platform/clock.hpp"

namespace mercavo {

// "%H:%M:%S", for example "09:05:03".
std::string format_log_clock(const platform::LocalTime& t);

// "%Y-%m-%d", for example "2026-01-15".
std::string format_log_date(const platform::LocalTime& t);

// RFC 3339 with the local offset as ±HH:MM (never "Z"); the milliseconds as three digits, left
// out when zero: "2026-01-15T09:05:03.250-06:00", "2026-01-15T09:05:03+00:00".
std::string format_rfc3339(const platform::LocalTime& t);

}  // namespace mercavo
