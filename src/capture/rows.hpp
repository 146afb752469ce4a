#pragma once
// Positioned texts grouped into visual rows.

#include <string>
#include <vector>

#include "records/text_item.hpp"

namespace mercavo {

// The texts of each visual line, left to right, joined by two spaces; rows top to bottom.
// Items with a height that is not above 0 (NaN included) or a blank text are dropped. An item
// joins the newest row when its centre (y + height / 2) lies within max(4, max(row height,
// height) / 2) of the row's running centre; the same untrimmed text less than 4 pixels from a held
// item is a duplicate, left out but still moving the centre and height. A NaN or infinite centre
// never joins: it opens its own row, and NaN centres come last, in input order. Texts are
// trimmed; ill-formed bytes are kept as they are.
std::vector<std::string> group_text_rows(const std::vector<TextItem>& items);

}  // namespace mercavo
