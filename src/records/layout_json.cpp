/*
 * Turns a detected table's geometry and layout result into JSON in two forms. The writer functions
 * stream a grid as one member, in LayoutGrid's field order, or as null when there is no grid. The
 * value functions build JsonValue trees with members sorted by key and combine the grid with the
 * cart, the per-band line counts and the per-item name_below flags.
 */
#include "records/layout_json.hpp"

#include "records/cart_json.hpp"

namespace mercavo {
namespace {

// The numbers go out through member_f32, so they carry 32-bit digits, and an absent qty_x or
// price_x becomes null. A bottom_y left at the float maximum prints as 3.4028235e+38.
void write_grid_member(JsonWriter& w, std::string_view key, const LayoutGrid* grid) {
  if (grid == nullptr) {
    w.member_null(key);
    return;
  }
  const LayoutGrid& g = *grid;
  w.begin_object_member(key);
  w.member_f32("header_y", g.header_y);
  w.member_f32("header_h", g.header_h);
  w.member_f32("qty_x", g.qty_x);
  w.member_f32("desc_x", g.desc_x);
  w.member_f32("desc_left", g.desc_left);
  w.member_f32("desc_left_edge", g.desc_left_edge);
  w.member_f32("desc_right", g.desc_right);
  w.member_f32("price_x", g.price_x);
  w.member_f32("price_left", g.price_left);
  w.member_f32("amount_x", g.amount_x);
  w.member_f32("amount_left", g.amount_left);
  w.member_f32("left_x", g.left_x);
  w.member_f32("bottom_y", g.bottom_y);
  w.end_object();
}

}  // namespace

// Both overload pairs produce the same member; whether it is pretty or compact comes from the
// writer's own style.
void write_layout_grid_pretty_json(JsonWriter& w, std::string_view key, const LayoutGrid* grid) {
  write_grid_member(w, key, grid);
}

void write_layout_grid_pretty_json(JsonWriter& w, std::string_view key,
                                   const std::optional<LayoutGrid>& grid) {
  write_grid_member(w, key, grid ? &*grid : nullptr);
}

void write_layout_grid_json(JsonWriter& w, std::string_view key, const LayoutGrid* grid) {
  write_grid_member(w, key, grid);
}

void write_layout_grid_json(JsonWriter& w, std::string_view key,
                            const std::optional<LayoutGrid>& grid) {
  write_grid_member(w, key, grid ? &*grid : nullptr);
}

// Unlike the writer form, the numbers are widened to double and the members are sorted by key. So
// amount_left comes first, and a bottom_y at the float maximum prints as 3.4028234663852886e+38.
JsonValue layout_grid_to_json(const LayoutGrid& g) {
  JsonValue obj = JsonValue::object();
  put_f32_field(obj, "header_y", g.header_y);
  put_f32_field(obj, "header_h", g.header_h);
  put_optional_f32_field(obj, "qty_x", g.qty_x);
  put_f32_field(obj, "desc_x", g.desc_x);
  put_f32_field(obj, "desc_left", g.desc_left);
  put_f32_field(obj, "desc_left_edge", g.desc_left_edge);
  put_f32_field(obj, "desc_right", g.desc_right);
  put_optional_f32_field(obj, "price_x", g.price_x);
  put_f32_field(obj, "price_left", g.price_left);
  put_f32_field(obj, "amount_x", g.amount_x);
  put_f32_field(obj, "amount_left", g.amount_left);
  put_f32_field(obj, "left_x", g.left_x);
  put_f32_field(obj, "bottom_y", g.bottom_y);
  return obj;
}

// A null read gives a null value. Otherwise the members sort to cart, grid, lines_per_item and
// name_below, and name_below holds one boolean per item, in order.
JsonValue layout_read_to_json(const LayoutRead* read) {
  if (read == nullptr) return JsonValue::null();
  JsonValue obj = JsonValue::object();
  obj.set("grid", layout_grid_to_json(read->grid));
  obj.set("cart", cart_to_json(read->cart));
  put_u64_list_field(obj, "lines_per_item", read->lines_per_item);
  JsonValue::Array below;
  below.reserve(read->name_below.size());
  for (const bool b : read->name_below) below.push_back(JsonValue::boolean(b));
  obj.set("name_below", JsonValue::array(std::move(below)));
  return obj;
}

// An empty optional goes to the null-pointer case.
JsonValue layout_read_to_json(const std::optional<LayoutRead>& read) {
  return layout_read_to_json(read ? &*read : nullptr);
}

}  // namespace mercavo
