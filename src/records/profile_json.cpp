/*
 * Reads a GridProfile or its Learned layout from parsed JSON, and builds their JsonValue forms for
 * writing. read_fields walks either an object, matching each key against a fixed key table, or an
 * array by position. Either way it hands a field index to a per-record switch that calls one typed
 * reader. Every typed reader returns std::expected, and the first error ends the whole read and
 * becomes its result. The key tables, the switches and the put_* writers must keep the same field
 * order, because the index is the only link between a key and its slot.
 */
#include "records/profile_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/builtin_profiles.hpp"
#include "records/json_writer.hpp"

namespace mercavo {
namespace {

using json = nlohmann::json;
using Error = std::unexpected<std::string>;

// What the reader found, in the wording of its error texts.
std::string describe(const json& v) {
  // Scalars carry their value so that an error text shows the offending input; arrays and objects
  // give only their kind.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    // Goes through append_json_f64, so the number reads as the program's own writer would write
    // it.
    case json::value_t::number_float: {
      std::string out = "floating point `";
      append_json_f64(out, v.get<double>());
      out.push_back('`');
      return out;
    }
    case json::value_t::string: {
      std::string out = "string ";
      append_json_string(out, v.get_ref<const std::string&>());
      return out;
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    // Binary and discarded values, which parsing text does not produce.
    default:
      return "unknown value";
  }
}

// For example, a string "x" where a float was wanted gives: invalid type: string "x", expected
// f32.
Error invalid_profile_type(const json& v, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

// Used when an array has more elements than the record or tuple it fills.
Error too_long(std::size_t n) {
  return Error(fmt::format("invalid length {}, expected fewer elements in array", n));
}

// A JSON number narrowed to 32 bits. A number beyond the 32-bit range is refused rather than
// turned into an infinity, which could not be written back (it would become null).
std::expected<float, std::string> read_f32(const json& v) {
  // Integer, unsigned and floating kinds are all accepted and read as double.
  if (!v.is_number()) return invalid_profile_type(v, "f32");
  const double d = v.get<double>();
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  // At the top of the float range floats are 2^104 apart, so 0x1p103 is half a step. A double at
  // or above FLT_MAX plus half a step rounds to infinity; one below it rounds to FLT_MAX.
  constexpr double kOverflow = kMax + 0x1p103;  // half a unit above: rounds to infinity
  // For example, 3.5e38 is refused here, while 3.4028235e38, the usual printed form of the largest
  // float, lies above FLT_MAX as a double and falls through to the clamp below.
  if (!std::isfinite(d) || std::fabs(d) >= kOverflow) {
    return Error(fmt::format("invalid value: {}, expected f32", describe(v)));
  }
  // Values in the gap above FLT_MAX are set to the largest float, keeping d's sign, so the result
  // is never infinite.
  if (std::fabs(d) > kMax)
    return std::copysign(std::numeric_limits<float>::max(), d > 0 ? 1.0f : -1.0f);
  // Within range the cast rounds to the nearest float; for example, 0.1 is stored as the float
  // nearest to it.
  return static_cast<float>(d);
}

std::expected<std::optional<float>, std::string> read_optional_f32(const json& v) {
  // null means the optional field is absent; any other value must pass read_f32.
  if (v.is_null()) return std::optional<float>{};
  auto f = read_f32(v);
  if (!f) return Error(f.error());
  return std::optional<float>(*f);
}

std::expected<std::optional<std::pair<float, float>>, std::string> read_total_at(const json& v) {
  using Result = std::optional<std::pair<float, float>>;
  if (v.is_null()) return Result{};
  // total_at must be exactly two numbers, x then y.
  if (!v.is_array()) return invalid_profile_type(v, "a tuple of size 2");
  // For example, [0.5] gives "invalid length 1, expected a tuple of size 2".
  if (v.size() < 2)
    return Error(fmt::format("invalid length {}, expected a tuple of size 2", v.size()));
  // For example, [1,2,3] gives "invalid length 3, expected fewer elements in array".
  if (v.size() > 2) return too_long(v.size());
  // x is read first, so when both are bad, the error is x's.
  auto x = read_f32(v[0]);
  if (!x) return Error(x.error());
  auto y = read_f32(v[1]);
  if (!y) return Error(y.error());
  return Result(std::pair(*x, *y));
}

std::expected<std::string, std::string> read_text(const json& v) {
  if (!v.is_string()) return invalid_profile_type(v, "a string");
  return v.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> read_text_list(const json& v) {
  if (!v.is_array()) return invalid_profile_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    // The first non-string element ends the read, and the partly built list is dropped.
    if (!e.is_string()) return invalid_profile_type(e, "a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::expected<bool, std::string> read_bool(const json& v) {
  if (!v.is_boolean()) return invalid_profile_type(v, "a boolean");
  return v.get<bool>();
}

// One Learned field by its position in field order; the error text when its value is wrong.
std::optional<std::string> read_learned_field(Learned& l, std::size_t index, const json& v) {
  // Required fields (header_y, desc_x, amount_x) refuse null with the f32 type error; the optional
  // ones accept null as none.
  auto set_required = [&](float& slot) -> std::optional<std::string> {
    auto f = read_f32(v);
    if (!f) return f.error();
    slot = *f;
    return std::nullopt;
  };
  auto set_optional = [&](std::optional<float>& slot) -> std::optional<std::string> {
    auto f = read_optional_f32(v);
    if (!f) return f.error();
    slot = *f;
    return std::nullopt;
  };
  // Case i must fill the field that kLearnedKeys[i] names. Each case overwrites only its own
  // field, so fields the input does not mention keep what l already held.
  switch (index) {
    case 0:
      return set_required(l.header_y);
    case 1:
      return set_optional(l.qty_x);
    case 2:
      return set_required(l.desc_x);
    case 3:
      return set_optional(l.price_x);
    case 4:
      return set_required(l.amount_x);
    case 5:
      return set_optional(l.desc_left);
    case 6:
      return set_optional(l.desc_right);
    case 7:
      return set_optional(l.price_left);
    case 8:
      return set_optional(l.amount_left);
    case 9: {
      auto t = read_total_at(v);
      if (!t) return t.error();
      l.total_at = *t;
      return std::nullopt;
    }
    // Sets nothing; read_fields never passes an index of N or more.
    default:
      return std::nullopt;
  }
}

// Also the field order of the array form: [header_y, qty_x, desc_x, ...].
constexpr std::string_view kLearnedKeys[] = {"header_y",    "qty_x",     "desc_x",     "price_x",
                                             "amount_x",    "desc_left", "desc_right", "price_left",
                                             "amount_left", "total_at"};

std::optional<std::string> read_profile_field(GridProfile& p, std::size_t index, const json& v) {
  auto set_list = [&](std::vector<std::string>& slot) -> std::optional<std::string> {
    auto list = read_text_list(v);
    if (!list) return list.error();
    slot = std::move(*list);
    return std::nullopt;
  };
  auto set_flag = [&](bool& slot) -> std::optional<std::string> {
    auto b = read_bool(v);
    if (!b) return b.error();
    slot = *b;
    return std::nullopt;
  };
  // Case i must fill the field that kProfileKeys[i] names.
  switch (index) {
    case 0: {
      auto t = read_text(v);
      if (!t) return t.error();
      p.name = std::move(*t);
      return std::nullopt;
    }
    case 1:
      return set_list(p.qty_kw);
    case 2:
      return set_list(p.desc_kw);
    case 3:
      return set_list(p.price_kw);
    case 4:
      return set_list(p.amount_kw);
    case 5:
      return set_list(p.total_kw);
    case 6:
      return set_list(p.stop_kw);
    case 7:
      return set_flag(p.two_line);
    case 8:
      return set_flag(p.require_total);
    case 9:
      return set_flag(p.qty_sum);
    case 10: {
      auto l = read_learned(v);
      if (!l) return l.error();
      // A null learned sets none, replacing the layout the starting profile carried.
      p.learned = std::move(*l);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

constexpr std::string_view kProfileKeys[] = {"name",          "qty_kw",   "desc_kw", "price_kw",
                                             "amount_kw",     "total_kw", "stop_kw", "two_line",
                                             "require_total", "qty_sum",  "learned"};

// Reads a record of N fields from an object (by key) or an array (by position).
template <std::size_t N, class Record, class ReadField>
std::optional<std::string> read_fields(Record& r, const json& value,
                                       const std::string_view (&keys)[N], ReadField read_field) {
  if (value.is_array()) {
    // Refused before any field is read. For example, 12 elements for a GridProfile gives "invalid
    // length 12, expected fewer elements in array". Shorter arrays leave the trailing fields as
    // they were.
    if (value.size() > N) return too_long(value.size()).error();
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto err = read_field(r, i, value[i])) return err;
    }
    return std::nullopt;
  }
  // items() visits keys in ascending byte order, so that is the order in which errors are found.
  // For {"qty_x":"a","desc_x":"b"} the reported error is desc_x's: invalid type: string "b",
  // expected f32. Keys matching no table entry are skipped.
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key == keys[i]) {
        if (auto err = read_field(r, i, member)) return err;
        break;
      }
    }
  }
  return std::nullopt;
}

template <class T>
std::expected<T, std::string> parse_then(std::string_view text,
                                         std::expected<T, std::string> (*read)(const json&)) {
  json value;
  try {
    // A parse failure is caught and its what() text becomes the error; read runs only on parsed
    // text.
    value = json::parse(text);
  } catch (const json::exception& e) {
    return Error(e.what());
  }
  return read(value);
}

}  // namespace

std::string describe_json_found(const json& value) {
  return describe(value);
}

std::expected<float, std::string> read_json_f32(const json& value) {
  return read_f32(value);
}

void put_total_at_field(JsonValue& obj, const std::optional<std::pair<float, float>>& total_at) {
  // An absent total_at is written as an explicit null, so the member is always present.
  if (!total_at) {
    obj.set("total_at", JsonValue::null());
    return;
  }
  JsonValue::Array xy;
  // Converting float to double is exact, so the written double holds the float's value unchanged.
  xy.push_back(JsonValue::f64(static_cast<double>(total_at->first)));
  xy.push_back(JsonValue::f64(static_cast<double>(total_at->second)));
  obj.set("total_at", JsonValue::array(std::move(xy)));
}

void put_learned_field(JsonValue& obj, const std::optional<Learned>& learned) {
  if (!learned) {
    obj.set("learned", JsonValue::null());
    return;
  }
  const Learned& l = *learned;
  // Required fields go through put_f32_field and optional ones through put_optional_f32_field, in
  // the same order as kLearnedKeys.
  JsonValue v = JsonValue::object();
  put_f32_field(v, "header_y", l.header_y);
  put_optional_f32_field(v, "qty_x", l.qty_x);
  put_f32_field(v, "desc_x", l.desc_x);
  put_optional_f32_field(v, "price_x", l.price_x);
  put_f32_field(v, "amount_x", l.amount_x);
  put_optional_f32_field(v, "desc_left", l.desc_left);
  put_optional_f32_field(v, "desc_right", l.desc_right);
  put_optional_f32_field(v, "price_left", l.price_left);
  put_optional_f32_field(v, "amount_left", l.amount_left);
  put_total_at_field(v, l.total_at);
  obj.set("learned", std::move(v));
}

// Every member is set, learned included as null when there is none, so reading this object back
// sets every field rather than leaving the generic defaults.
JsonValue grid_profile_to_json(const GridProfile& p) {
  JsonValue obj = JsonValue::object();
  put_text_field(obj, "name", p.name);
  put_text_list_field(obj, "qty_kw", p.qty_kw);
  put_text_list_field(obj, "desc_kw", p.desc_kw);
  put_text_list_field(obj, "price_kw", p.price_kw);
  put_text_list_field(obj, "amount_kw", p.amount_kw);
  put_text_list_field(obj, "total_kw", p.total_kw);
  put_text_list_field(obj, "stop_kw", p.stop_kw);
  put_bool_field(obj, "two_line", p.two_line);
  put_bool_field(obj, "require_total", p.require_total);
  put_bool_field(obj, "qty_sum", p.qty_sum);
  put_learned_field(obj, p.learned);
  return obj;
}

std::expected<std::optional<Learned>, std::string> read_learned(const json& value) {
  if (value.is_null()) return std::optional<Learned>{};
  // Scalars are refused. For example, 5 gives "invalid type: integer `5`, expected struct
  // Learned".
  if (!value.is_object() && !value.is_array()) return invalid_profile_type(value, "struct Learned");
  // Starts from Learned's own defaults (zero or none), so members missing from the input take
  // those values.
  Learned l;
  if (auto err = read_fields(l, value, kLearnedKeys, read_learned_field)) return Error(*err);
  return std::optional<Learned>(std::move(l));
}

std::expected<GridProfile, std::string> read_grid_profile(const json& value) {
  if (!value.is_object() && !value.is_array())
    return invalid_profile_type(value, "struct GridProfile");
  // Starting from the generic profile means a member left out of the input, learned included,
  // keeps the generic value.
  GridProfile p = build_generic_profile();
  if (auto err = read_fields(p, value, kProfileKeys, read_profile_field)) return Error(*err);
  return p;
}

std::expected<std::optional<Learned>, std::string> read_learned_text(std::string_view text) {
  return parse_then<std::optional<Learned>>(text, &read_learned);
}

std::expected<GridProfile, std::string> read_grid_profile_text(std::string_view text) {
  return parse_then<GridProfile>(text, &read_grid_profile);
}

}  // namespace mercavo
