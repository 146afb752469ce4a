#include "live/push_state.hpp"

#include <algorithm>
#include <string>

#include "base/text.hpp"
#include "records/sale_json.hpp"

namespace mercavo {

namespace {

JsonValue pushed_item(const CartItem& item) {
  JsonValue out = JsonValue::object();
  out.set("name", JsonValue::text(std::string(first_code_points(item.name, kPushedNameChars))));
  out.set("qty", JsonValue::f64(item.qty));  // null when not finite
  out.set("price_cents", item.price_cents ? JsonValue::i64(*item.price_cents) : JsonValue::null());
  out.set("amount_cents", JsonValue::i64(item.amount_cents));
  return out;
}

}  // namespace

JsonValue build_push_state(const SaleSnapshot& sale, std::uint64_t seq) {
  JsonValue state = JsonValue::object();
  state.set("seq", JsonValue::u64(seq));
  state.set("status", JsonValue::text(std::string(sale_status_name(sale.status))));
  const std::size_t count = std::min(sale.items.size(), kPushedItemsMax);
  JsonValue::Array items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) items.push_back(pushed_item(sale.items[i]));
  state.set("items", list_to_json_array(items));
  state.set("total_cents", JsonValue::i64(sale.total_cents));
  state.set("ticket_ref", sale.ticket_ref ? JsonValue::text(*sale.ticket_ref) : JsonValue::null());
  state.set("items_complete", JsonValue::boolean(sale.items_complete));
  return state;
}

}  // namespace mercavo
