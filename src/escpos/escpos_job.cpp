/*
 * Decodes a raw job as ESC/POS text. When a bit image is found, its OCR lines are appended after
 * the text lines, and the format is named by how many text lines carry a digit.
 */
#include "escpos/escpos_job.hpp"

#include "capture/ocr_reader.hpp"
#include "escpos/escpos_raster.hpp"
#include "escpos/escpos_text.hpp"

namespace mercavo {

DecodedJob decode_raw_job(std::string_view data, platform::TextRecognizer& recognizer,
                          const LinesCheck& disagrees) {
  auto text = decode_escpos_text(data);
  DecodedJob job;
  job.lines = std::move(text.lines);
  auto image = extract_escpos_raster(data);
  if (!image) {
    // Without an image, one digit line is enough for "RAW texto".
    job.format = text.digit_lines >= 1 ? "RAW texto" : "desconocido";
    return job;
  }
  // An OCR failure only means no lines from the image.
  const BgraImage picture = spool_image_to_bgra(*image);
  for (auto& line : ocr_spool_pages(recognizer, {&picture}, job.lines, disagrees))
    job.lines.push_back(std::move(line));
  job.format = text.digit_lines >= 2 ? "RAW texto + imagen (OCR)" : "RAW imagen (OCR)";
  return job;
}

}  // namespace mercavo
