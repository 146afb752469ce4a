#pragma once
// One positioned text as a reader delivered it: a word, a cell or a line with its box in pixels
// (y grows downwards). Every way of reading the POS window ends in a list of these.

#include <string>

namespace mercavo {

struct TextItem {
  std::string text;  // as delivered; may carry white space at either end
  float x = 0;       // left edge
  float y = 0;       // top edge
  float width = 0;
  float height = 0;
};

}  // namespace mercavo
