#pragma once
// Hexadecimal text: digits of either case read, lower-case pairs written, and the colon-separated
// upper-case form in which certificate fingerprints are announced.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digit pairs (either case) to bytes; none for an odd length or another character.
// An empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> decode_hex_pairs(std::string_view hex);

// Each byte as two lower-case hexadecimal digits.
std::string lower_hex(std::span<const std::uint8_t> bytes);

// A digest as a certificate fingerprint is announced: upper-case pairs joined by ':'
// ("AB:01:...").
std::string fingerprint_text(std::span<const std::uint8_t> digest);

}  // namespace mercavo
