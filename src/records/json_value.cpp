/*
 * Builds and prints the value form of records. Each factory sets kind_ and fills only the matching
 * storage (scalar_, text_, items_ or members_). set and find keep an object's members as a vector
 * sorted by key, so any order of insertion gives the same object. write walks the tree depth first
 * into a JsonWriter, which supplies separators and layout. The put_*_field helpers turn one record
 * field into one member and map an absent optional to null.
 */
#include "records/json_value.hpp"

#include <algorithm>
#include <cmath>

namespace mercavo {

JsonValue JsonValue::boolean(bool v) {
  JsonValue r;
  r.kind_ = Kind::Bool;
  r.scalar_.b = v;
  return r;
}

JsonValue JsonValue::i64(std::int64_t v) {
  JsonValue r;
  r.kind_ = Kind::Int;
  r.scalar_.i = v;
  return r;
}

JsonValue JsonValue::u64(std::uint64_t v) {
  JsonValue r;
  r.kind_ = Kind::Uint;
  r.scalar_.u = v;
  return r;
}

JsonValue JsonValue::f64(double v) {
  JsonValue r;
  // A NaN or infinity leaves r at its default Null kind, so a Float value built here holds a
  // finite number.
  if (!std::isfinite(v)) return r;
  r.kind_ = Kind::Float;
  r.scalar_.d = v;
  return r;
}

JsonValue JsonValue::text(std::string v) {
  JsonValue r;
  r.kind_ = Kind::Text;
  r.text_ = std::move(v);
  return r;
}

JsonValue JsonValue::array(Array items) {
  JsonValue r;
  r.kind_ = Kind::Array;
  r.items_ = std::move(items);
  return r;
}

JsonValue JsonValue::object() {
  JsonValue r;
  r.kind_ = Kind::Object;
  return r;
}

void JsonValue::set(std::string_view key, JsonValue value) {
  auto& members = members_;
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key < k; });
  // lower_bound finds the first member whose key is not less than key. An exact match is
  // overwritten, so each key appears once; otherwise inserting at that spot keeps the order.
  // Example: with members b and d, set("c") inserts between them and set("d") replaces d's value.
  if (it != members.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    members.insert(it, JsonMember{std::string(key), std::move(value)});
  }
}

// This is a binary search over the sorted members. On a kind other than Object, members_ is empty
// and the result is nullptr.
const JsonValue* JsonValue::find(std::string_view key) const {
  const auto& members = members_;
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key < k; });
  if (it != members.end() && it->key == key) return &it->value;
  return nullptr;
}

void JsonValue::push_back(JsonValue value) {
  items_.push_back(std::move(value));
}

// Object members come out in their stored, sorted order, not the order in which set was called.
// Nested values recurse through the same writer, which tracks depth and commas.
void JsonValue::write(JsonWriter& w) const {
  switch (kind()) {
    case Kind::Null:
      w.null();
      break;
    case Kind::Bool:
      w.boolean(as_bool());
      break;
    case Kind::Int:
      w.i64(as_i64());
      break;
    case Kind::Uint:
      w.u64(as_u64());
      break;
    case Kind::Float:
      w.f64(as_f64());
      break;
    case Kind::Text:
      w.text(std::string_view(as_text()));
      break;
    case Kind::Array:
      w.begin_array();
      for (const auto& item : items()) item.write(w);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (const auto& m : members()) {
        w.key(m.key);
        m.value.write(w);
      }
      w.end_object();
      break;
  }
}

// Each call prints through a new writer, so repeated calls give the same text.
std::string JsonValue::to_pretty() const {
  JsonWriter w(JsonStyle::Pretty);
  write(w);
  return w.take();
}

std::string JsonValue::to_compact() const {
  JsonWriter w(JsonStyle::Compact);
  write(w);
  return w.take();
}

// Int and Uint are distinct kinds, so i64(1) and u64(1) compare unequal. Floats compare with ==,
// so 0.0 equals -0.0. Objects compare member by member in sorted order, key and value together.
bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Bool:
      return a.scalar_.b == b.scalar_.b;
    case JsonValue::Kind::Int:
      return a.scalar_.i == b.scalar_.i;
    case JsonValue::Kind::Uint:
      return a.scalar_.u == b.scalar_.u;
    case JsonValue::Kind::Float:
      return a.scalar_.d == b.scalar_.d;
    case JsonValue::Kind::Text:
      return a.text_ == b.text_;
    case JsonValue::Kind::Array:
      return a.items_ == b.items_;
    case JsonValue::Kind::Object:
      return a.members_ == b.members_;
  }
  return false;
}

void put_text_field(JsonValue& obj, std::string_view key, std::string_view value) {
  obj.set(key, JsonValue::text(std::string(value)));
}

void put_optional_text_field(JsonValue& obj, std::string_view key,
                             const std::optional<std::string>& value) {
  obj.set(key, value ? JsonValue::text(*value) : JsonValue::null());
}

void put_text_list_field(JsonValue& obj, std::string_view key,
                         std::span<const std::string> values) {
  JsonValue::Array items;
  items.reserve(values.size());
  for (const auto& v : values) items.push_back(JsonValue::text(v));
  obj.set(key, JsonValue::array(std::move(items)));
}

void put_bool_field(JsonValue& obj, std::string_view key, bool value) {
  obj.set(key, JsonValue::boolean(value));
}

// The value is stored as the Uint kind and reads back through as_u64.
void put_u32_field(JsonValue& obj, std::string_view key, std::uint32_t value) {
  obj.set(key, JsonValue::u64(value));
}

void put_i64_field(JsonValue& obj, std::string_view key, std::int64_t value) {
  obj.set(key, JsonValue::i64(value));
}

void put_optional_i64_field(JsonValue& obj, std::string_view key,
                            const std::optional<std::int64_t>& value) {
  obj.set(key, value ? JsonValue::i64(*value) : JsonValue::null());
}

void put_f64_field(JsonValue& obj, std::string_view key, double value) {
  obj.set(key, JsonValue::f64(value));
}

void put_optional_f64_field(JsonValue& obj, std::string_view key,
                            const std::optional<double>& value) {
  obj.set(key, value ? JsonValue::f64(*value) : JsonValue::null());
}

// Widening keeps the float's exact value but prints it with double digits: 0.1f becomes
// 0.10000000149011612, where JsonWriter::f32 writes 0.1.
void put_f32_field(JsonValue& obj, std::string_view key, float value) {
  obj.set(key, JsonValue::f64(static_cast<double>(value)));
}

void put_optional_f32_field(JsonValue& obj, std::string_view key,
                            const std::optional<float>& value) {
  obj.set(key, value ? JsonValue::f64(static_cast<double>(*value)) : JsonValue::null());
}

void put_u64_list_field(JsonValue& obj, std::string_view key,
                        std::span<const std::uint64_t> values) {
  JsonValue::Array items;
  items.reserve(values.size());
  for (const auto v : values) items.push_back(JsonValue::u64(v));
  obj.set(key, JsonValue::array(std::move(items)));
}

void put_unparsed_rows_field(JsonValue& obj, std::uint64_t unparsed_money_rows) {
  obj.set("unparsed_money_rows", JsonValue::u64(unparsed_money_rows));
}

void put_codes_field(JsonValue& obj, std::span<const std::optional<std::string>> codes) {
  JsonValue::Array items;
  items.reserve(codes.size());
  // Each code keeps one element, null when absent, so positions still match the input.
  for (const auto& c : codes) items.push_back(c ? JsonValue::text(*c) : JsonValue::null());
  obj.set("codes", JsonValue::array(std::move(items)));
}

JsonValue list_to_json_array(std::span<const JsonValue> values) {
  return JsonValue::array(JsonValue::Array(values.begin(), values.end()));
}

}  // namespace mercavo
