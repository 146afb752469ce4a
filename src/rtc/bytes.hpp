/*
 * Holds byte buffers as vectors and read-only views as spans, with helpers that read, append and
 * overwrite 16- and 32-bit integers most significant byte first, and that turn text into a
 * borrowed byte view and bytes into a new string.
 */
#pragma once
// Byte buffers and big-endian field access shared by the wire formats of the WebRTC stack.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo::rtc {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Reads the bytes at at and at+1 as one big-endian value, so 0x12 0x34 gives 0x1234; the caller
// must make sure at+1 lies inside the view.
inline std::uint16_t read_u16(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::uint32_t read_u32(ByteView b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
inline void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// Appends four bytes, highest first: 0x01020304 becomes 01 02 03 04.
inline void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Overwrites two existing bytes in place instead of appending; out must already hold index at+1.
inline void set_u16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}
// The view borrows text's storage, so it must not outlive the string it was taken from.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace mercavo::rtc
