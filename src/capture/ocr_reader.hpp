#pragma once
// Text recognition of pictures: each recognised word as a TextItem with its box in pixels of
// the picture the caller passed. Pictures are turned grey (strong colours pulled toward their
// darkest channel, so coloured text on light ground stays dark) and small ones are enlarged
// twice before recognition; boxes are scaled back.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "base/bgra_image.hpp"
#include "platform/ocr.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// The words of the picture in reading order (lines, then words), or an error text. With
// `allow_upscale` the picture is enlarged 2x first when the recogniser's size limit allows,
// unless the recogniser sizes the text itself (it then gets the picture at its own size).
// The picture is not changed. Blocks until recognition is over; any thread may call it. The
// overloads without a recogniser use the process's screen recogniser (screen_recognizer.hpp).
std::expected<std::vector<TextItem>, std::string> run_windows_ocr(
    platform::TextRecognizer& recognizer, const BgraImage& picture, bool allow_upscale);
std::expected<std::vector<TextItem>, std::string> run_windows_ocr(const BgraImage& picture,
                                                                  bool allow_upscale);
// `run_windows_ocr` read another way (`RecognizeOptions::another_way`): the error
// `kOcrNoOtherWay` when the recogniser has none.
std::expected<std::vector<TextItem>, std::string> run_windows_ocr(
    platform::TextRecognizer& recognizer, const BgraImage& picture, bool allow_upscale,
    unsigned another_way);

// `run_windows_ocr`, enlarging exactly when the picture is narrower than 1400 and lower than
// 900 pixels.
std::expected<std::vector<TextItem>, std::string> ocr_image(platform::TextRecognizer& recognizer,
                                                            const BgraImage& picture);
std::expected<std::vector<TextItem>, std::string> ocr_image(const BgraImage& picture);
// `ocr_image` read another way (`RecognizeOptions::another_way`): the error `kOcrNoOtherWay`
// when the recogniser has none.
std::expected<std::vector<TextItem>, std::string> ocr_image(platform::TextRecognizer& recognizer,
                                                            const BgraImage& picture,
                                                            unsigned another_way);

// The text rows of a rendered print page (pages up to 799 pixels wide are enlarged 2x first, and
// may be enlarged once more for recognition). No rows when recognition fails. Without a
// recogniser, the process's screen recogniser reads it.
std::vector<std::string> ocr_spool_page(platform::TextRecognizer& recognizer,
                                        const BgraImage& picture);
std::vector<std::string> ocr_spool_page(const BgraImage& picture);

// The text rows of a print job's rendered pages, page after page (each as `ocr_spool_page`
// reads it). When `disagrees` says the job's lines (`lines_before` and these rows) disagree,
// the pages are read again other ways and the rows taken from the fewest words of those
// readings that make the lines agree; without such words the first reading stands.
std::vector<std::string> ocr_spool_pages(
    platform::TextRecognizer& recognizer, const std::vector<const BgraImage*>& pages,
    const std::vector<std::string>& lines_before,
    const std::function<bool(const std::vector<std::string>&)>& disagrees);

// The picture at twice the width and height, bilinear, each channel rounded and clamped.
// Missing bytes of a short pixel buffer count as 0.
BgraImage upscale_bilinear_2x(const BgraImage& picture);

// The grey value the recogniser is given for a pixel.
std::uint8_t ocr_grey_value(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

}  // namespace mercavo
