/*
 * Builds pieces of capture file names. Names are built by walking the text one decoded character
 * at a time, and stamps by zero-padding each time field with fmt.
 */
#include "capture/capture_file_names.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace mercavo {

std::string file_name_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const Utf8Char c : Utf8Chars(text)) {
    const char32_t v = c.value;
    const bool kept = (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9') ||
                      v == '.' || v == '_' || v == '-';
    // Every kept value is ASCII, so the cast loses nothing. Each character gives exactly one byte,
    // so the output never outgrows the input length reserved above.
    out += kept ? static_cast<char>(v) : '_';
  }
  return out;
}

std::string file_stamp(const platform::LocalTime& time) {
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", time.year, time.month, time.day, time.hour,
                     time.minute, time.second);
}

}  // namespace mercavo
