// Raw ESC/POS print data is outside input: any bytes must decode to lines and at most one
// picture within its limits, never a read past the end, an endless loop or an unbounded
// allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "escpos/escpos_raster.hpp"
#include "escpos/escpos_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = mercavo::decode_escpos_text(bytes);
  std::size_t digits = 0;
  for (const auto& line : text.lines) {
    if (line.empty() || line.back() == ' ') __builtin_trap();
    if (line.find_first_of("0123456789") != std::string::npos) ++digits;
  }
  if (digits != text.digit_lines) __builtin_trap();
  if (auto image = mercavo::extract_escpos_raster(bytes)) {
    const std::size_t pixels = std::size_t{image->width} * image->height;
    if (pixels == 0 || pixels > 8'000'000 || image->pixels.size() != pixels) __builtin_trap();
  }
  return 0;
}
