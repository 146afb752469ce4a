/*
 * Turns raw ESC/POS receipt bytes into UTF-8 text lines. decode_escpos_text picks one byte table
 * for the whole data through escpos_reads_as_latin1, then walks the data one command at a time.
 * Printable ASCII and high bytes are added to the current line, LF and ESC d end it, and DLE, ESC,
 * FS and GS sequences are skipped by lengths that esc_length and gs_length read from their
 * parameter bytes. Bytes reads past the end as 0 and sums in 64 bits, and the main loop clamps any
 * step that runs past the end.
 */
#include "escpos/escpos_text.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/ascii.hpp"
#include "base/text.hpp"

namespace mercavo {
namespace {

using ByteTable = std::array<std::string, 128>;  // UTF-8 of the bytes 0x80..0xFF

// Code page 850 bytes that receipts use for Spanish text (accented letters, ñ, ª º ¿ ¡ °...);
// every other high byte is box drawing or rarer letters and reads as a space.
constexpr bool cp850_kept(std::uint8_t b) {
  return (b >= 0x80 && b <= 0x85) || (b >= 0x87 && b <= 0x8E) || b == 0x90 ||
         (b >= 0x93 && b <= 0x97) || b == 0x99 || b == 0x9A || b == 0x9C ||
         (b >= 0xA0 && b <= 0xA8) || b == 0xAD || b == 0xB5 || b == 0xD6 || b == 0xE0 ||
         b == 0xE9 || b == 0xF8;
}

// Every entry starts as a space, so if ICU cannot open "ibm-850" the whole table reads as spaces
// and decoding still works.
ByteTable make_cp850_table() {
  ByteTable table;
  table.fill(" ");
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> cp850(ucnv_open("ibm-850", &status),
                                                           &ucnv_close);
  if (U_FAILURE(status)) return table;
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (!cp850_kept(static_cast<std::uint8_t>(b))) continue;
    const char in = static_cast<char>(b);
    UChar out[4];
    status = U_ZERO_ERROR;
    // Converts one byte at a time; a failure, or a result that is not exactly one UTF-16 unit,
    // leaves the space in place.
    const int32_t n = ucnv_toUChars(cp850.get(), out, 4, &in, 1, &status);
    if (U_FAILURE(status) || n != 1) continue;
    std::string utf8;
    append_utf8(utf8, out[0]);
    table[b - 0x80] = std::move(utf8);
  }
  return table;
}

// In ISO 8859-1 each byte from 0xA0 up is the code point of the same value, so byte 0xE9 becomes
// U+00E9, two bytes in UTF-8.
ByteTable make_latin1_table() {
  ByteTable table;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string utf8;
    if (b < 0xA0) {
      utf8 = " ";  // C1 controls
    } else {
      append_utf8(utf8, static_cast<char32_t>(b));
    }
    table[b - 0x80] = std::move(utf8);
  }
  return table;
}

// A function-local static is built on the first call, and C++ makes that first build thread-safe;
// both tables are then shared read-only.
const ByteTable& cp850_table() {
  static const ByteTable table = make_cp850_table();
  return table;
}

const ByteTable& latin1_table() {
  static const ByteTable table = make_latin1_table();
  return table;
}

// Reads bytes with positions past the end counting as 0; sums are 64-bit so that no length in
// the data can wrap.
struct Bytes {
  std::string_view data;
  std::uint64_t at(std::uint64_t i) const {
    return i < data.size() ? static_cast<std::uint8_t>(data[i]) : 0;
  }
  bool has(std::uint64_t i) const { return i < data.size(); }
  // The number of bytes from `from` up to and including the first 0x00 at or after `start`, or
  // to the end of the data.
  std::uint64_t through_nul(std::uint64_t from, std::uint64_t start) const {
    // When `start` is past the end, the count runs from `from` to the end, with `from` clamped so
    // that it never exceeds the size. For example, with a size of 10, from 8 and start 12, the
    // result is 2.
    if (start >= data.size()) return data.size() - std::min<std::uint64_t>(from, data.size());
    const auto nul = data.find('\0', start);
    // For example, ESC D at i = 5 with the first NUL at 9 gives end 10 and a length of 5, which
    // includes the NUL.
    const std::uint64_t end = nul == std::string_view::npos ? data.size() : nul + 1;
    return end - from;
  }
};

// Bytes taken by the ESC sequence at i; `new_line` is set for ESC d.
std::uint64_t esc_length(const Bytes& b, std::uint64_t i, bool& new_line) {
  // A lone ESC as the last byte asks for 3 bytes; the caller's clamp then ends the decoding.
  if (!b.has(i + 1)) return 3;
  switch (b.at(i + 1)) {
    case 0x32:
    case 0x3C:
    case 0x3D:
    case 0x40:
    case 0x69:
    case 0x6D:
      // These commands take no parameter byte.
      return 2;
    case 0x24:
    case 0x5C:
      return 4;
    case 0x70:
      return 5;
    case 0x2A: {
      const std::uint64_t m = b.at(i + 2);
      const std::uint64_t n = b.at(i + 3) + 256 * b.at(i + 4);
      // ESC * m nL nH is followed by n columns: 3 bytes each when m is 32 or more, 1 byte
      // otherwise. For example, m = 33 and n = 200 give 5 + 600 = 605.
      return 5 + n * (m >= 32 ? 3 : 1);
    }
    case 0x44:
      // ESC D carries its list up to a terminating NUL, which is counted from the ESC.
      return b.through_nul(i, i + 2);
    case 0x64:
      new_line = true;
      return 3;
    default:
      // Any other ESC command is taken to carry one parameter byte.
      return 3;
  }
}

std::uint64_t gs_length(const Bytes& b, std::uint64_t i) {
  if (!b.has(i + 1)) return 3;
  switch (b.at(i + 1)) {
    case 0x28:
      // GS ( fn pL pH is followed by pL + 256·pH bytes; for example, pL = 2 and pH = 0 give 7.
      return 5 + b.at(i + 3) + 256 * b.at(i + 4);
    case 0x2A:
      // GS * x y is followed by x·y·8 bytes.
      return 4 + 8 * b.at(i + 2) * b.at(i + 3);
    case 0x38:
      // The 32-bit length can reach about 4.3e9, which still fits in the 64-bit sum.
      return 7 + b.at(i + 3) + 256 * b.at(i + 4) + 65536 * b.at(i + 5) + 16777216 * b.at(i + 6);
    case 0x56:
      // Function codes of 65 and above carry one more byte.
      return !b.has(i + 2) || b.at(i + 2) < 65 ? 3 : 4;
    case 0x6B:
      // With m below 32, the data runs through a NUL. Otherwise, the byte at i + 3 gives its
      // length.
      if (!b.has(i + 2) || b.at(i + 2) < 32) return b.through_nul(i, i + 3);
      return 4 + b.at(i + 3);
    case 0x76:
      // GS v 0 has 8 header bytes, followed by (xL + 256·xH)·(yL + 256·yH) bytes of image data; at
      // most 65535² fits easily in 64 bits.
      return 8 + (b.at(i + 4) + 256 * b.at(i + 5)) * (b.at(i + 6) + 256 * b.at(i + 7));
    default:
      return 3;
  }
}

}  // namespace

// The first group counts bytes that are accented Spanish letters in ISO 8859-1, and the second
// counts those letters' codes in code page 850.
bool escpos_reads_as_latin1(std::string_view data) {
  std::size_t latin1 = 0;
  std::size_t cp850 = 0;
  for (const char ch : data) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (b) {
      case 0xD1:
      case 0xE1:
      case 0xE9:
      case 0xED:
      case 0xF1:
      case 0xF3:
      case 0xFA:
        ++latin1;
        break;
      case 0xA0:
      case 0xA1:
      case 0xA2:
      case 0xA3:
      case 0xA4:
      case 0xA5:
      case 0x82:
      case 0x90:
        ++cp850;
        break;
      default:
        break;
    }
  }
  // Ties, including data that holds none of these bytes, choose code page 850.
  return latin1 > cp850;
}

EscposText decode_escpos_text(std::string_view data) {
  const ByteTable& high = escpos_reads_as_latin1(data) ? latin1_table() : cp850_table();
  const Bytes bytes{data};
  std::vector<std::string> raw_lines;
  std::string line;
  const std::uint64_t n = data.size();
  std::uint64_t i = 0;
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(data[i]);
    std::uint64_t step = 1;
    bool new_line = false;
    if (b == 0x0A) {
      new_line = true;
    } else if (b == 0x09) {
      line += "  ";
    } else if (b == 0x10) {
      // DLE is skipped together with the two bytes after it.
      step = 3;
    } else if (b == 0x1B) {
      step = esc_length(bytes, i, new_line);
    } else if (b == 0x1C) {
      // FS p takes 4 bytes, and any other FS command takes 2.
      step = bytes.at(i + 1) == 0x70 ? 4 : 2;
    } else if (b == 0x1D) {
      step = gs_length(bytes, i);
    } else if (b >= 0x20 && b < 0x80) {
      line += static_cast<char>(b);
    } else if (b >= 0x80) {
      line += high[b - 0x80];
    }
    // Empty lines are pushed here too; the loop below removes them.
    if (new_line) raw_lines.push_back(std::exchange(line, {}));
    // A skip past the end simply ends the decoding.
    i = step >= n - i ? n : i + step;
  }
  // A last line without a line feed is kept only when it is not blank.
  if (!is_blank(line)) raw_lines.push_back(std::move(line));

  EscposText out;
  for (auto& l : raw_lines) {
    const auto kept = trim_white_space_end(l);
    if (kept.empty()) continue;
    // The line is cut to the length of its trimmed end.
    l.resize(kept.size());
    if (has_ascii_digit(l)) ++out.digit_lines;
    out.lines.push_back(std::move(l));
  }
  return out;
}

}  // namespace mercavo
