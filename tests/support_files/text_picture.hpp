#pragma once
// Pictures with text drawn by cairo, for tests and benchmarks that need real pixels: a blank
// canvas, filled rectangles and texts in a real font, read back as a BgraImage.

#include <cstdint>
#include <memory>
#include <string>

#include "base/bgra_image.hpp"

namespace mercavo::test {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;

// The ink box of a drawn text, in pixels.
struct InkBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class TextPicture {
 public:
  TextPicture(std::uint32_t width, std::uint32_t height, Rgb background = 0xFFFFFF);
  ~TextPicture();
  TextPicture(const TextPicture&) = delete;
  TextPicture& operator=(const TextPicture&) = delete;

  void fill(double x, double y, double width, double height, Rgb colour);

  // Draws UTF-8 text with its baseline's left end at (x, baseline) in DejaVu Sans of `size`
  // pixels; returns its ink box.
  InkBox text(double x, double baseline, const std::string& text, double size = 14,
              Rgb colour = 0x000000, bool bold = false);

  // Width in pixels the text would advance.
  double advance(const std::string& text, double size = 14, bool bold = false);

  BgraImage image() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace mercavo::test
