/*
 * Decodes the PNG at a path, runs it through the cached frame OCR with the program's parse
 * profile, groups the recognised words into text rows and takes the cart from the detected layout
 * or, without one, parses it from those rows. It then checks whether the items add up to the total
 * and packs the picture size, rows, word boxes, cart, that check and the elapsed time into one
 * JSON object. A failure of the decoder or the OCR ends the run with its error text.
 */
#include "capture/ocr_image.hpp"

#include <algorithm>
#include <cstdint>

#include "capture/png_reader.hpp"
#include "capture/rows.hpp"
#include "capture/screen_recognizer.hpp"
#include "cart_parse/cart_parser.hpp"
#include "records/builtin_profiles.hpp"
#include "records/cart_json.hpp"

namespace mercavo {
namespace {

// Each word keeps the frame's item order, its box as x, y, w, h in picture pixels.
JsonValue word_to_json(const TextItem& word) {
  JsonValue obj = JsonValue::object();
  put_text_field(obj, "text", word.text);
  put_f32_field(obj, "x", word.x);
  put_f32_field(obj, "y", word.y);
  put_f32_field(obj, "w", word.width);
  put_f32_field(obj, "h", word.height);
  return obj;
}

}  // namespace

bool cart_is_consistent(const Cart& cart) {
  // Worked example: total 5000 and items summing 4950 give a difference of 50, within the floor of
  // 100, so consistent. Total 250000 and a sum of 247000 give 3000, above 250000 / 100 = 2500, so
  // not consistent.
  if (!cart.total_cents) return true;
  const std::int64_t total = *cart.total_cents;
  if (cart.items.empty()) return total == 0;
  // 128-bit sums: no amount or count of items can overflow them.
  __int128 sum = 0;
  for (const CartItem& item : cart.items) sum += item.amount_cents;
  const __int128 diff = sum > total ? sum - total : total - sum;
  // Negated in 128 bits, so even the most negative 64-bit total has a magnitude.
  const __int128 magnitude = total < 0 ? -static_cast<__int128>(total) : total;
  const __int128 allowed = std::max<__int128>(magnitude / 100, 100);
  return diff <= allowed;
}

std::expected<JsonValue, std::string> run_ocr_image_cli(const std::string& path,
                                                        const std::string& program,
                                                        const OcrImageServices& services) {
  // The engines are made while the picture is decoded.
  platform::TextRecognizer& recognizer =
      services.recognizer ? *services.recognizer : screen_text_recognizer();
  recognizer.prepare();
  auto picture = read_png_file(path);
  if (!picture) return std::unexpected(picture.error());

  platform::Clock& clock = *services.clock;
  // Timing starts after preparing and decoding, so "ms" covers the OCR, grouping, parsing and the
  // check only.
  const std::int64_t started = clock.steady_ms();
  const GridProfile profile = parse_profile_for_program(program);
  FrameCache& cache = services.frame_cache ? *services.frame_cache : process_frame_cache();
  auto frame = ocr_frame_cached(cache, recognizer, *picture, profile, false);
  if (!frame) return std::unexpected(frame.error());
  std::vector<std::string> rows = group_text_rows(frame->items);
  // The second argument to parse_cart_rows is true for every program other than "sicar".
  Cart cart = frame->layout ? frame->layout->cart : parse_cart_rows(rows, program != "sicar");
  const bool consistent = cart_is_consistent(cart);
  // Clamped to 0 before the cast to unsigned, where a negative difference would wrap to a huge
  // number.
  const std::int64_t elapsed = std::max<std::int64_t>(clock.steady_ms() - started, 0);

  JsonValue result = JsonValue::object();
  put_u64_list_field(result, "size", std::vector<std::uint64_t>{picture->width, picture->height});
  put_text_list_field(result, "rows", rows);
  JsonValue::Array words;
  words.reserve(frame->items.size());
  for (const TextItem& word : frame->items) words.push_back(word_to_json(word));
  result.set("words", JsonValue::array(std::move(words)));
  result.set("cart", cart_to_json(cart));
  put_bool_field(result, "consistent", consistent);
  result.set("ms", JsonValue::u64(static_cast<std::uint64_t>(elapsed)));
  return result;
}

void print_ocr_image_result(std::ostream& out,
                            const std::expected<JsonValue, std::string>& result) {
  if (result) {
    out << result->to_pretty() << '\n';
  } else {
    out << "Falló: " << result.error() << '\n';
  }
}

}  // namespace mercavo
