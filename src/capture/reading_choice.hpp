#pragma once

// Choosing among readings of one cell at several sizes, and what the choice looks at.

#include <string>
#include <vector>

#include "platform/ocr.hpp"

namespace mercavo {

// The words of a reading, for comparing readings.
std::string words_of(const std::vector<platform::OcrLine>& lines);

// The confidence of the least sure word (100 for a reading without words).
float least_confidence(const std::vector<platform::OcrLine>& lines);

// The text of a reading that is one number and nothing else, or null.
const std::string* lone_number(const std::vector<platform::OcrLine>& lines);

// Whether a reading found no text at all.
bool all_blank(const std::vector<platform::OcrLine>& lines);

// Whether a reading holds a letter.
bool has_letter(const std::vector<platform::OcrLine>& lines);

// One reading from several of the same cell (boxes all in the cell's pixels, the first reading
// first). Readings that found nothing give way to those that found words. When they found as
// many words on each line, each word is the one the engine was most sure of, ties going to the
// text more readings gave; otherwise two readings that agree win, and failing that the reading
// whose least sure word is surest.
std::vector<platform::OcrLine> combine_readings(std::vector<std::vector<platform::OcrLine>> all);

}  // namespace mercavo
