#pragma once
// A captured or rendered picture: four bytes a pixel (blue, green, red, alpha), rows top-down
// without gaps.

#include <cstdint>
#include <vector>

namespace mercavo {

struct BgraImage {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace mercavo
