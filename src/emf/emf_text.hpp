#pragma once
// The text an EMF draws, taken from its text records with their reference points.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

// One piece of positioned text (the record's reference point, in logical units).
struct EmfText {
  std::string text;  // UTF-8
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The text pieces of one EMF in record order, from EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW and
// EMR_SMALLTEXTOUT records (glyph-index text is skipped). The walk stops quietly at the first
// record whose size is below 8 or runs past the EMF; the pieces before it are kept.
std::vector<EmfText> collect_emf_text(std::string_view emf);

// `count` UTF-16 little-endian units at `offset` of a record of `record_size` bytes, as UTF-8 (an
// unpaired surrogate becomes U+FFFD); none when they do not fit in the record.
std::optional<std::string> read_emf_utf16(std::string_view record, std::uint64_t record_size,
                                          std::uint64_t offset, std::uint64_t count);

// Each byte as the character of the same code (ISO 8859-1).
std::string latin1_to_string(std::string_view bytes);

}  // namespace mercavo
