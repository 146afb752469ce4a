// Positioned words are outside input (OCR and accessibility readers): any texts and boxes,
// NaN and infinities included, go through row grouping, the cart parser, layout detection and
// the calibration checks without a crash, a hang or an out-of-range result.
//
// Input: one flag byte (bit 0 the "sicar" profile, bit 1 a learned layout, bit 2 an image size,
// bits 3-5 two_line, require_total, qty_sum), the learned fractions (6 floats) and the image size
// (2 floats) when flagged, then items: a length byte, that many text bytes and 4 floats (x, y,
// width, height), little-endian.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/rows.hpp"
#include "cart_parse/cart_parser.hpp"
#include "fuzz_input.hpp"
#include "layout/calibration_check.hpp"
#include "layout/layout_text.hpp"
#include "layout/screen_layout.hpp"
#include "records/builtin_profiles.hpp"

namespace {

using namespace mercavo;

using fuzzing::check;
using Reader = fuzzing::FuzzInput;

void check_cart(const Cart& cart) {
  for (const CartItem& item : cart.items) check(!std::isnan(item.qty));
  (void)check_calibration(cart);
}

void check_read(const std::optional<LayoutRead>& read) {
  if (!read) return;
  const Cart& cart = read->cart;
  check(cart.codes.size() == cart.items.size());
  check(read->name_below.size() == cart.items.size());
  check(read->lines_per_item.size() >= cart.items.size());
  for (const CartItem& item : cart.items) {
    check(item.amount_cents >= 0);
    check(std::isfinite(item.qty) && item.qty >= 0);
  }
  if (cart.qty_sum) check(*cart.qty_sum > 0 && *cart.qty_sum < 1000000);
  const CalibrationCheck checked = check_calibration(cart);
  check(checked.status == "ok" || checked.status == "warn" || checked.status == "error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t flags = in.byte();
  GridProfile profile = (flags & 1) ? build_sicar_profile() : build_generic_profile();
  profile.two_line = flags & 8;
  profile.require_total = flags & 16;
  profile.qty_sum = flags & 32;
  Learned learned;
  if (flags & 2) {
    learned.desc_left = in.f32();
    learned.desc_right = in.f32();
    learned.price_left = in.f32();
    learned.amount_left = in.f32();
    const float tx = in.f32();
    learned.total_at = std::pair{tx, in.f32()};
  }
  std::optional<ImageSize> image_size;
  if (flags & 4) {
    const float width = in.f32();
    image_size = ImageSize{width, in.f32()};
  }

  std::vector<TextItem> items;
  while (!in.done() && items.size() < 400) {
    TextItem item;
    item.text = in.text(in.byte());
    item.x = in.f32();
    item.y = in.f32();
    item.width = in.f32();
    item.height = in.f32();
    items.push_back(std::move(item));
  }

  const std::vector<std::string> rows = group_text_rows(items);
  check_cart(parse_cart_rows(rows, flags & 1));
  std::vector<std::string> texts;
  for (const auto& item : items) texts.push_back(item.text);
  check_cart(parse_cart_rows(texts, !(flags & 1)));

  ItemRefs refs;
  for (const auto& item : items) refs.push_back(&item);
  std::size_t grouped = 0;
  for (const auto& row : group_layout_rows(refs)) grouped += row.size();
  check(grouped == refs.size());
  (void)find_money_tokens(refs);

  check_read(detect_screen_layout(items, profile, std::nullopt));
  check_read(detect_screen_layout(items, profile, image_size));
  profile.learned = learned;
  check_read(detect_screen_layout(items, profile, image_size));
  if (auto grid = find_table_header(items, profile)) {
    std::vector<std::string> keywords = profile.desc_kw;
    learn_header_keyword(items, keywords, grid->desc_x);
    check(keywords.size() <= profile.desc_kw.size() + 1);
  }
  return 0;
}
