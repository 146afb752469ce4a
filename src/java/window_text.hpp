#pragma once
// Texts taken from the window system and the process table: bytes that should be UTF-8 become
// valid UTF-8, each invalid sequence replaced by U+FFFD; nothing is trimmed or case-folded.

#include <cstddef>
#include <string>
#include <string_view>

namespace mercavo {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string decode_system_text(std::string_view bytes);

// The decoded text cut to at most `max_units` UTF-16 code units, as a fixed buffer of that
// many units holds it: a character whose two units would be split leaves its first unit, which
// becomes U+FFFD.
std::string decode_system_text_limited(std::string_view bytes, std::size_t max_units);

}  // namespace mercavo
