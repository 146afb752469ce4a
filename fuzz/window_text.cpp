// Window titles and executable names are bytes from other programs: decoding must give valid
// UTF-8 whatever they hold, and the limited form at most 255 UTF-16 units.

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "java/window_text.hpp"

namespace {

// Counts UTF-16 units; aborts on anything that is not valid UTF-8.
std::size_t utf16_units(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::size_t units = 0;
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0) std::abort();
    units += U16_LENGTH(c);
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string whole = mercavo::decode_system_text(bytes);
  utf16_units(whole);
  const std::string limited = mercavo::decode_system_text_limited(bytes, 255);
  if (utf16_units(limited) > 255) std::abort();
  if (!whole.starts_with(limited.substr(0, limited.size() >= 3 ? limited.size() - 3 : 0))) {
    std::abort();
  }
  return 0;
}
