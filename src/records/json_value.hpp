#pragma once
// The value form of a record: an in-memory JSON tree whose objects keep their members sorted by
// key (ascending byte order), whatever the order in which they were added. A 32-bit floating
// field is widened to 64 bits when it becomes a number, so it prints with the digits of the
// widened value. Printed through JsonWriter in either text style.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json_writer.hpp"

namespace mercavo {

struct JsonMember;

class JsonValue {
 public:
  enum class Kind { Null, Bool, Int, Uint, Float, Text, Array, Object };
  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;  // sorted by key, each key once

  // Special members are defined below JsonMember, which must be complete for them.
  JsonValue();  // null
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  static JsonValue null();
  static JsonValue boolean(bool v);
  static JsonValue i64(std::int64_t v);
  static JsonValue u64(std::uint64_t v);
  // A number; null when not finite.
  static JsonValue f64(double v);
  static JsonValue text(std::string v);
  static JsonValue array(Array items = {});
  static JsonValue object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }

  // Accessors: meaningful only for the matching kind.
  bool as_bool() const { return scalar_.b; }
  std::int64_t as_i64() const { return scalar_.i; }
  std::uint64_t as_u64() const { return scalar_.u; }
  double as_f64() const { return scalar_.d; }
  const std::string& as_text() const { return text_; }
  const Array& items() const { return items_; }
  const Object& members() const { return members_; }

  // Object: adds the member in its sorted place, replacing the value of an equal key.
  void set(std::string_view key, JsonValue value);
  // Object: the member's value, or nullptr.
  const JsonValue* find(std::string_view key) const;
  // Array: appends an element.
  void push_back(JsonValue value);

  // Writes this value at the writer's current position.
  void write(JsonWriter& writer) const;
  std::string to_pretty() const;
  std::string to_compact() const;

  friend bool operator==(const JsonValue&, const JsonValue&);

 private:
  // A plain tagged record rather than std::variant: g++ 12 raises false "maybe uninitialized"
  // warnings in every user of a recursive variant.
  Kind kind_ = Kind::Null;
  union Scalar {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double d;
  } scalar_{.u = 0};
  std::string text_;
  Array items_;
  Object members_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(const JsonValue&) = default;
inline JsonValue::JsonValue(JsonValue&&) noexcept = default;
inline JsonValue& JsonValue::operator=(const JsonValue&) = default;
inline JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
inline JsonValue::~JsonValue() = default;
inline JsonValue JsonValue::null() {
  return {};
}

// Field writers: each adds one member to an object value.
void put_text_field(JsonValue& obj, std::string_view key, std::string_view value);
void put_optional_text_field(JsonValue& obj, std::string_view key,
                             const std::optional<std::string>& value);
void put_text_list_field(JsonValue& obj, std::string_view key, std::span<const std::string> values);
void put_bool_field(JsonValue& obj, std::string_view key, bool value);
void put_u32_field(JsonValue& obj, std::string_view key, std::uint32_t value);
void put_i64_field(JsonValue& obj, std::string_view key, std::int64_t value);
void put_optional_i64_field(JsonValue& obj, std::string_view key,
                            const std::optional<std::int64_t>& value);
void put_f64_field(JsonValue& obj, std::string_view key, double value);
void put_optional_f64_field(JsonValue& obj, std::string_view key,
                            const std::optional<double>& value);
// The 32-bit value widened to 64 bits.
void put_f32_field(JsonValue& obj, std::string_view key, float value);
void put_optional_f32_field(JsonValue& obj, std::string_view key,
                            const std::optional<float>& value);
void put_u64_list_field(JsonValue& obj, std::string_view key,
                        std::span<const std::uint64_t> values);
// Member "unparsed_money_rows".
void put_unparsed_rows_field(JsonValue& obj, std::uint64_t unparsed_money_rows);
// Member "codes": texts, null for an absent code.
void put_codes_field(JsonValue& obj, std::span<const std::optional<std::string>> codes);

// An array value holding copies of the given values, in order.
JsonValue list_to_json_array(std::span<const JsonValue> values);

}  // namespace mercavo
