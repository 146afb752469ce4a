#pragma once
// Little-endian fields of EMF records. Callers check that the field lies inside the bytes.

#include <cstdint>
#include <string_view>

namespace mercavo {

inline std::uint32_t read_u32(std::string_view bytes, std::uint64_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline std::int32_t read_i32(std::string_view bytes, std::uint64_t offset) {
  return static_cast<std::int32_t>(read_u32(bytes, offset));
}

}  // namespace mercavo
