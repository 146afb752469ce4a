#pragma once
// JSON forms of the cart: pretty and compact text members, and the value form.

#include <optional>
#include <span>
#include <string_view>

#include "records/cart.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace mercavo {

// Member `key` (always "cart" in a read) holding the pretty Cart object, or null without a cart.
void write_cart_pretty_json(JsonWriter& w, std::string_view key, const Cart* cart);
void write_cart_pretty_json(JsonWriter& w, std::string_view key, const std::optional<Cart>& cart);

// Member `key` holding the compact Cart object, or null without a cart.
void write_cart_json(JsonWriter& w, std::string_view key, const Cart* cart);
void write_cart_json(JsonWriter& w, std::string_view key, const std::optional<Cart>& cart);

// Member `key` (normally "items") holding the array of CartItem objects.
void write_cart_items_json(JsonWriter& w, std::string_view key, std::span<const CartItem> items);

// Value forms.
JsonValue cart_item_to_json(const CartItem& item);
JsonValue cart_to_json(const Cart& cart);

}  // namespace mercavo
