#pragma once
// Reading a picture file as if it were a capture of the point-of-sale window: the "--ocr-image"
// command-line mode. The picture goes through the frame OCR (recognised afresh, with the layout
// detection of the program's parse profile), its words are grouped into rows, and the cart is
// the detected table's or, without one, the one parsed from the rows.

#include <expected>
#include <ostream>
#include <string>

#include "capture/frame_cache.hpp"
#include "platform/clock.hpp"
#include "platform/ocr.hpp"
#include "records/cart.hpp"
#include "records/json_value.hpp"

namespace mercavo {

// Whether the cart's items add up to its total: true without a total; with a total but no
// items, true only for a total of 0; otherwise the difference between the total and the sum of
// the amounts is at most 1 % of the total (integer division), and at least 100 cents.
bool cart_is_consistent(const Cart& cart);

// What the mode reaches outside the program; the default is the process's own.
struct OcrImageServices {
  platform::TextRecognizer* recognizer = nullptr;  // null: the process's screen recogniser
  FrameCache* frame_cache = nullptr;               // null: the process's frame cache
  platform::Clock* clock = &platform::system_clock();
};

// Reads the PNG at `path` with the parse profile of `program` ("sicar" or any other key) and
// returns the result object (printed members: cart, consistent, ms, rows, size, words), or the
// error text: the system's for a file that cannot be opened, the decoder's for a damaged or
// non-PNG file, "PNG demasiado grande", or the OCR's. Blocks for the recognition.
std::expected<JsonValue, std::string> run_ocr_image_cli(const std::string& path,
                                                        const std::string& program,
                                                        const OcrImageServices& services = {});

// Prints a result as the mode does: the pretty JSON and a line feed, or "Falló: {}" with the
// error text and a line feed.
void print_ocr_image_result(std::ostream& out, const std::expected<JsonValue, std::string>& result);

}  // namespace mercavo
