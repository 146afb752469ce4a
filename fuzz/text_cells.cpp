// Captured pictures are outside input: any pixels must even out and cut into cells that lie
// inside the picture, never a crash or a read beyond it. The first byte gives the width.
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/text_cells.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t width = 1 + data[0] % 96;
  const std::span<const std::uint8_t> pixels(data + 1, size - 1);
  const auto height = static_cast<std::uint32_t>(pixels.size() / width);
  if (height == 0) return 0;
  const mercavo::GreyPicture text = mercavo::even_out_text(pixels, width, height);
  if (text.pixels.size() != std::size_t{width} * height) __builtin_trap();
  for (const mercavo::TextCell& cell : mercavo::find_text_cells(text)) {
    if (cell.width == 0 || cell.height == 0 || cell.x + cell.width > width ||
        cell.y + cell.height > height)
      __builtin_trap();
    if (!cell.own_pixels.empty() && cell.own_pixels.size() != std::size_t{cell.width} * cell.height)
      __builtin_trap();
  }
  return 0;
}
