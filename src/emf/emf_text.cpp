/*
 * Walks an EMF record by record, stepping by each record's size, and pulls positioned text from
 * the three text-record types. The characters become UTF-8 from 8-bit or 16-bit units, and only
 * after they are checked to lie inside the record.
 */
#include "emf/emf_text.hpp"

#include "base/text.hpp"
#include "emf/emf_bytes.hpp"

namespace mercavo {
namespace {

constexpr std::uint32_t kExtTextOutA = 83;
constexpr std::uint32_t kExtTextOutW = 84;
constexpr std::uint32_t kSmallTextOut = 108;
constexpr std::uint32_t kGlyphIndex = 0x10;
constexpr std::uint32_t kNoRect = 0x100;
constexpr std::uint32_t kSmallChars = 0x200;
// A count of zero or above this gives no text for the record.
constexpr std::uint32_t kMaxChars = 4095;

// The 8-bit characters at `offset` when they fit in the record.
std::optional<std::string> read_emf_latin1(std::string_view record, std::uint64_t offset,
                                           std::uint64_t count) {
  if (offset + count > record.size()) return std::nullopt;
  return latin1_to_string(record.substr(offset, count));
}

std::optional<std::string> ext_text_out(std::string_view record, std::uint32_t type) {
  // The reference point sits at 36 and 40. The character count, string offset and options follow
  // at 44, 48 and 52, and the string offset counts from the record's start.
  const std::uint32_t chars = read_u32(record, 44);
  const std::uint32_t offset = read_u32(record, 48);
  const std::uint32_t options = read_u32(record, 52);
  // Glyph-index text holds font glyph numbers rather than characters, so it is skipped.
  if ((options & kGlyphIndex) != 0 || chars == 0 || chars > kMaxChars) return std::nullopt;
  if (type == kExtTextOutW) return read_emf_utf16(record, record.size(), offset, chars);
  return read_emf_latin1(record, offset, chars);
}

std::optional<std::string> small_text_out(std::string_view record) {
  const std::uint32_t chars = read_u32(record, 16);
  const std::uint32_t options = read_u32(record, 20);
  if ((options & kGlyphIndex) != 0 || chars == 0 || chars > kMaxChars) return std::nullopt;
  // The text follows the clip rectangle at 36, or starts at 36 when the no-rectangle flag is set;
  // the small-chars flag means one byte per character.
  const std::uint64_t start = (options & kNoRect) != 0 ? 36 : 52;
  if ((options & kSmallChars) != 0) return read_emf_latin1(record, start, chars);
  return read_emf_utf16(record, record.size(), start, chars);
}

}  // namespace

std::optional<std::string> read_emf_utf16(std::string_view record, std::uint64_t record_size,
                                          std::uint64_t offset, std::uint64_t count) {
  // Room is checked by dividing rather than multiplying, so a huge count cannot overflow: a
  // 100-byte record with text at 76 fits at most 12 units.
  if (record_size > record.size() || offset > record_size || count > (record_size - offset) / 2) {
    return std::nullopt;
  }
  auto unit = [&](std::uint64_t i) -> char16_t {
    const auto* p = reinterpret_cast<const unsigned char*>(record.data() + offset + 2 * i);
    return static_cast<char16_t>(p[0] | p[1] << 8);
  };
  std::string text;
  text.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        append_utf8(text, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(text, (u >= 0xD800 && u <= 0xDFFF) ? kReplacementCharacter : char32_t{u});
  }
  return text;
}

std::string latin1_to_string(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // The cast through unsigned char keeps bytes above 0x7F from going negative, so 0xE9 becomes
  // U+00E9.
  for (const char c : bytes) append_utf8(text, static_cast<unsigned char>(c));
  return text;
}

std::vector<EmfText> collect_emf_text(std::string_view emf) {
  std::vector<EmfText> pieces;
  std::uint64_t offset = 0;
  while (offset + 8 <= emf.size()) {
    const std::uint32_t type = read_u32(emf, offset);
    const std::uint64_t size = read_u32(emf, offset + 4);
    // A size under 8 would not move the walk forward, so the walk ends there.
    if (size < 8 || offset + size > emf.size()) break;
    const std::string_view record = emf.substr(offset, size);
    offset += size;
    std::optional<std::string> text;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The size checks keep each fixed field inside the record: 56 covers the options at 52, and 24
    // covers the small record's options at 20.
    if ((type == kExtTextOutA || type == kExtTextOutW) && size >= 56) {
      x = read_i32(record, 36);
      y = read_i32(record, 40);
      text = ext_text_out(record, type);
    } else if (type == kSmallTextOut && size >= 24) {
      x = read_i32(record, 8);
      y = read_i32(record, 12);
      text = small_text_out(record);
    }
    if (text) pieces.push_back({std::move(*text), x, y});
  }
  return pieces;
}

}  // namespace mercavo
