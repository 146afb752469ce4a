/*
 * Formats a platform local time as zero-padded clock, date and RFC 3339 texts; the RFC 3339 text
 * reuses the date and clock texts.
 */
#include "support/local_time_text.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace mercavo {

std::string format_log_clock(const platform::LocalTime& t) {
  return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

std::string format_log_date(const platform::LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string format_rfc3339(const platform::LocalTime& t) {
  std::string out = fmt::format("{}T{}", format_log_date(t), format_log_clock(t));
  if (t.millisecond != 0) out += fmt::format(".{:03}", t.millisecond);
  // The sign is written apart and the magnitude split into hours and minutes: -330 gives "-05:30",
  // and 0 gives "+00:00".
  const int offset = std::abs(t.utc_offset_minutes);
  out +=
      fmt::format("{}{:02}:{:02}", t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return out;
}

}  // namespace mercavo
