#pragma once
// Raw ESC/POS receipt data turned into text lines: printable text in a single-byte code page
// (ISO 8859-1 or code page 850, whichever the accented letters favour) between escape
// sequences that are skipped by their length. Never fails: an unknown or cut sequence costs at
// most a few misread characters, and no length in the data can make it read past the end.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

struct EscposText {
  std::vector<std::string> lines;  // UTF-8, trailing white space removed, no empty line
  std::size_t digit_lines = 0;     // lines holding an ASCII digit
};

EscposText decode_escpos_text(std::string_view data);

// True when the data reads better as ISO 8859-1 than as code page 850 (more accented Spanish
// letters at their ISO 8859-1 codes than at their code page 850 codes).
bool escpos_reads_as_latin1(std::string_view data);

}  // namespace mercavo
