// The files of a POS program's Java runtime that the diagnosis reads: the executable's header,
// the release file and accessibility.properties. The first input byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagnose/java_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const std::uint32_t bits = mercavo::executable_bits(text);
      if (bits != 0 && bits != 32 && bits != 64) __builtin_trap();
      break;
    }
    case 1: {
      const auto version = mercavo::release_file_version(text);
      if (version && (version->starts_with('"') || version->ends_with('"'))) __builtin_trap();
      break;
    }
    default:
      (void)mercavo::properties_enable_bridge(text);
  }
  return 0;
}
