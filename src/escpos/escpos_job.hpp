#pragma once
// The raw path of a captured job: its ESC/POS text, and the text of its bit images read by OCR.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr.hpp"

namespace mercavo {

struct DecodedJob {
  std::vector<std::string> lines;
  std::string format;  // "RAW texto", "RAW imagen (OCR)", "RAW texto + imagen (OCR)", "desconocido"
  std::vector<std::string> errors;  // problems worth telling (none on this path)
};

// Whether a job's lines disagree with the total they print: the image is then read again other
// ways (`ocr_spool_pages`). Empty: never.
using LinesCheck = std::function<bool(const std::vector<std::string>&)>;

DecodedJob decode_raw_job(std::string_view data, platform::TextRecognizer& recognizer,
                          const LinesCheck& disagrees = {});

}  // namespace mercavo
