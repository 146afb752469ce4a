#pragma once
// Positioned texts grouped into visual rows.

#include <string>
#include <vector>

#include "records/text_item.hpp"

namespace mercavo {

// The texts of each visual line, left to right, joined by two spaces; rows top to bottom.
std::vector<std::string> group_text_rows(const std::vector<TextItem>& items);

}  // namespace mercavo
