// PNG files are outside input: any bytes must decode to a picture or an error text, never a
// crash, a leak or an allocation beyond the limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/png_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A smaller limit than the program's keeps each run fast; the refusal path is the same.
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  auto image = mercavo::decode_png(std::span(data, size), kLimit);
  if (image) {
    const std::size_t expected = std::size_t{image->width} * image->height * 4;
    if (image->pixels.size() != expected) __builtin_trap();
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
      if (image->pixels[i] != 255) __builtin_trap();
    }
  } else if (image.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
