#pragma once
// The EMF path of a captured job: the text of its pages from their text records, or, when that
// gives fewer than two lines with a digit, the pages drawn and read by OCR.

#include <string_view>
#include <vector>

#include "emf/emf_find.hpp"
#include "escpos/escpos_job.hpp"
#include "platform/emf_player.hpp"
#include "platform/ocr.hpp"

namespace mercavo {

// At most this many pages of one job are drawn for OCR; a receipt has one or two, and each
// drawing costs a child process and up to 48 MB of pixels.
inline constexpr std::size_t kMaxRenderedPages = 16;

// With `disagrees`, pages read by OCR whose lines disagree are read again other ways.
DecodedJob decode_emf_job(std::string_view data, const std::vector<EmfLocation>& emfs,
                          platform::TextRecognizer& recognizer, platform::EmfPlayer& player,
                          const LinesCheck& disagrees = {});

}  // namespace mercavo
