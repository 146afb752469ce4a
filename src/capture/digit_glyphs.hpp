#pragma once

// One reading for one digit picture across a screen: in a monospaced face every "0" of a screen
// may be drawn with the same pixels, and the engine reads most of them right while it reads a
// few of them as another digit ("600" as "608", "900" as "300").

#include <vector>

#include "capture/glyph_shapes.hpp"
#include "platform/ocr.hpp"

namespace mercavo {

// A cell's reading and its pixels (word boxes in the cell's pixels).
struct ReadCell {
  std::vector<platform::OcrLine>* lines = nullptr;
  InkView ink;
};

// Numbers whose glyphs stand apart, one to a character: where the same glyph picture (the ink
// of one glyph, cut to its rows) is read as one digit (or "$") by at least two words the engine
// was sure of and as nothing else by any word it was sure of, words read with doubt that show
// that picture take that character there.
void agree_on_digit_glyphs(const std::vector<ReadCell>& cells);

}  // namespace mercavo
