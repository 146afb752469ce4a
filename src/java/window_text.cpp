#include "java/window_text.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace mercavo {
namespace {

// Walks the bytes as UTF-8, calling `emit` with each code point (U+FFFD for each maximal
// invalid subpart); stops early when `emit` returns false.
template <typename Emit>
void each_code_point(std::string_view bytes, Emit emit) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(s, i, length, c);
    if (!emit(c)) return;
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t n = 0;
  // Every code point here is valid (invalid input became U+FFFD), so the append cannot fail.
  U8_APPEND_UNSAFE(buffer, n, c);
  out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string decode_system_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  each_code_point(bytes, [&](UChar32 c) {
    append_utf8(out, c);
    return true;
  });
  return out;
}

std::string decode_system_text_limited(std::string_view bytes, std::size_t max_units) {
  std::string out;
  std::size_t units = 0;
  each_code_point(bytes, [&](UChar32 c) {
    const std::size_t need = static_cast<std::size_t>(U16_LENGTH(c));
    if (units + need > max_units) {
      // Only the lead surrogate would fit: alone it is an unpaired surrogate.
      if (units < max_units) append_utf8(out, 0xFFFD);
      return false;
    }
    units += need;
    append_utf8(out, c);
    return true;
  });
  return out;
}

}  // namespace mercavo
