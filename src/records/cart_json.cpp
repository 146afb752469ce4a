/*
 * Serializes a Cart and its items in two forms: streamed through a JsonWriter, or built as a
 * JsonValue tree. All four write_cart_* entry points lead into write_cart_member, so the pretty
 * and compact variants differ only in the style of the writer passed in. A missing cart becomes a
 * null member instead of an omitted one.
 */
#include "records/cart_json.hpp"

namespace mercavo {
namespace {

void write_item(JsonWriter& w, const CartItem& item) {
  w.begin_object();
  w.member_text("name", item.name);
  w.member_f64("qty", item.qty);
  w.member_i64("price_cents", item.price_cents);
  w.member_i64("amount_cents", item.amount_cents);
  w.end_object();
}

// The members in the cart's fixed order; the writer's style decides pretty or compact.
void write_cart_member(JsonWriter& w, std::string_view key, const Cart* cart) {
  // A null member keeps the key present, so readers see that the cart is missing rather than
  // finding no key.
  if (cart == nullptr) {
    w.member_null(key);
    return;
  }
  w.begin_object_member(key);
  write_cart_items_json(w, "items", cart->items);
  w.member_i64("total_cents", cart->total_cents);
  w.member_bool("payment_screen", cart->payment_screen);
  w.member_text("folio", cart->folio);
  w.member_u64("unparsed_money_rows", cart->unparsed_money_rows);
  w.begin_array_member("codes");
  // Written in item order, so entry i is the code of items[i].
  for (const auto& code : cart->codes) w.text(code);
  w.end_array();
  w.member_f64("qty_sum", cart->qty_sum);
  w.member_bool("partial", cart->partial);
  w.end_object();
}

}  // namespace

void write_cart_pretty_json(JsonWriter& w, std::string_view key, const Cart* cart) {
  write_cart_member(w, key, cart);
}

void write_cart_pretty_json(JsonWriter& w, std::string_view key, const std::optional<Cart>& cart) {
  // An empty optional becomes a null pointer, which gives the null member.
  write_cart_member(w, key, cart ? &*cart : nullptr);
}

void write_cart_json(JsonWriter& w, std::string_view key, const Cart* cart) {
  write_cart_member(w, key, cart);
}

void write_cart_json(JsonWriter& w, std::string_view key, const std::optional<Cart>& cart) {
  write_cart_member(w, key, cart ? &*cart : nullptr);
}

void write_cart_items_json(JsonWriter& w, std::string_view key, std::span<const CartItem> items) {
  w.begin_array_member(key);
  for (const auto& item : items) write_item(w, item);
  w.end_array();
}

JsonValue cart_item_to_json(const CartItem& item) {
  JsonValue obj = JsonValue::object();
  put_text_field(obj, "name", item.name);
  put_f64_field(obj, "qty", item.qty);
  put_optional_i64_field(obj, "price_cents", item.price_cents);
  put_i64_field(obj, "amount_cents", item.amount_cents);
  return obj;
}

JsonValue cart_to_json(const Cart& cart) {
  JsonValue::Array items;
  // Reserving once means building the item array does not reallocate for each item.
  items.reserve(cart.items.size());
  for (const auto& item : cart.items) items.push_back(cart_item_to_json(item));
  JsonValue obj = JsonValue::object();
  obj.set("items", JsonValue::array(std::move(items)));
  put_optional_i64_field(obj, "total_cents", cart.total_cents);
  put_bool_field(obj, "payment_screen", cart.payment_screen);
  put_optional_text_field(obj, "folio", cart.folio);
  put_unparsed_rows_field(obj, cart.unparsed_money_rows);
  put_codes_field(obj, cart.codes);
  put_optional_f64_field(obj, "qty_sum", cart.qty_sum);
  put_bool_field(obj, "partial", cart.partial);
  return obj;
}

}  // namespace mercavo
