// Text rows of a rendered print page. Narrow pages (a receipt is often 576 pixels wide) are
// enlarged before recognition so small print stays readable. A receipt printed as a picture is
// read like a screen: cell by cell, with the same glyph checks.

#include "capture/ocr_reader.hpp"
#include "capture/rows.hpp"
#include "capture/screen_recognizer.hpp"

namespace mercavo {

std::vector<std::string> ocr_spool_page(platform::TextRecognizer& recognizer,
                                        const BgraImage& picture) {
  auto items = picture.width > 799 ? ocr_image(recognizer, picture)
                                   : ocr_image(recognizer, upscale_bilinear_2x(picture));
  if (!items) return {};
  return group_text_rows(*items);
}

std::vector<std::string> ocr_spool_page(const BgraImage& picture) {
  return ocr_spool_page(screen_text_recognizer(), picture);
}

}  // namespace mercavo
