#pragma once

// Accents the engine loses on small text: an "í" read as "i" where the mark over the stem is an
// acute accent, not a dot.

#include <vector>

#include "capture/glyph_shapes.hpp"
#include "platform/ocr.hpp"

namespace mercavo {

// Puts back the acute accent on each "i" of a word whose mark is an accent by its shape: a row
// at least as wide as the stem below it, lying right of the stem's middle, or a row whose faint
// lower end trails down left or whose faint upper end rises right. Words whose marks
// cannot be matched one to one with the marked letters of their text are left as read. Boxes
// in the view's pixels.
void mend_accented_i(std::vector<platform::OcrLine>& lines, InkView area);

}  // namespace mercavo
