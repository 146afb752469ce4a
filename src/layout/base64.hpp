#pragma once
// Base64 of RFC 4648: the calibration preview's data: URL and the tablet channels use it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mercavo {

// Standard alphabet (A-Z, a-z, 0-9, "+", "/"), "=" padding, no line breaks; empty input gives an
// empty text. Never fails.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The same for the bytes of a text (a file read whole, for instance).
std::string encode_base64(std::string_view bytes);

}  // namespace mercavo
