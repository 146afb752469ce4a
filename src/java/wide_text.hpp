#pragma once
// Texts as the Java Access Bridge hands them out: fixed-length UTF-16 fields.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

// The field's text up to its first NUL (or all `length` units), as UTF-8 with each unpaired
// surrogate replaced by U+FFFD, trimmed of white space at both ends.
std::string wide_buffer_to_string(const char16_t* buffer, std::size_t length);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The words of `text`: the pieces between runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace mercavo
