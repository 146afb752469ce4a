/*
 * Checks JsonValue, the in-memory JSON tree behind the records' value forms, and the put_* helpers
 * that add typed members to an object. Objects print their members in byte order of the keys
 * whatever the insertion order, and setting a key again replaces its value. 32-bit floats are
 * widened to double, and non-finite numbers and absent optionals become null. A JsonValue can also
 * be written into a JsonWriter in the middle of a streamed document.
 */
#include "records/json_value.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace mercavo {
namespace {

// Keys compare as raw bytes, so the UTF-8 key with a high first byte sorts after every ASCII key.
TEST(JsonValueForm, ObjectsPrintMembersInByteOrderOfKeys) {
  JsonValue obj = JsonValue::object();
  put_text_field(obj, "name", "Leche");
  put_f64_field(obj, "qty", 2.0);
  put_optional_i64_field(obj, "price_cents", std::nullopt);
  put_i64_field(obj, "amount_cents", -150);
  put_bool_field(obj, "Zeta", true);  // capitals sort before lower case
  put_u32_field(obj, "_u", 7);        // '_' (0x5F) sorts between capitals and lower case
  put_text_field(obj, "\xc3\xa1", "non-ASCII keys sort after ASCII");
  EXPECT_EQ(obj.to_compact(),
            R"({"Zeta":true,"_u":7,"amount_cents":-150,"name":"Leche","price_cents":null,)"
            R"("qty":2.0,"á":"non-ASCII keys sort after ASCII"})");
}

// find returns the stored value for a present key and nullptr for a missing one.
TEST(JsonValueForm, SettingAKeyAgainReplacesItsValue) {
  JsonValue obj = JsonValue::object();
  put_i64_field(obj, "a", 1);
  put_i64_field(obj, "a", 2);
  ASSERT_EQ(obj.members().size(), 1u);
  EXPECT_EQ(obj.find("a")->as_i64(), 2);
  EXPECT_EQ(obj.find("b"), nullptr);
}

// Widening shows the exact double of each float, e.g. 0.1f prints as 0.10000000149011612. NaN and
// both infinities print as null, in plain and optional fields alike.
TEST(JsonValueForm, F32FieldsAreWidened) {
  JsonValue obj = JsonValue::object();
  put_f32_field(obj, "a", 0.1f);
  put_f32_field(obj, "b", std::numeric_limits<float>::max());
  put_optional_f32_field(obj, "c", std::nullopt);
  put_optional_f32_field(obj, "d", 1.0f);
  put_f32_field(obj, "e", std::numeric_limits<float>::quiet_NaN());
  put_optional_f64_field(obj, "f", std::numeric_limits<double>::infinity());
  put_f64_field(obj, "g", -std::numeric_limits<double>::infinity());
  EXPECT_EQ(obj.to_compact(),
            R"({"a":0.10000000149011612,"b":3.4028234663852886e+38,"c":null,"d":1.0,)"
            R"("e":null,"f":null,"g":null})");
}

// put_codes_field and put_unparsed_rows_field take no key and write under "codes" and
// "unparsed_money_rows". The u64 list keeps its maximum, 18446744073709551615, exact.
TEST(JsonValueForm, ListsAndCodes) {
  JsonValue obj = JsonValue::object();
  const std::vector<std::string> texts = {"a", "b\n"};
  put_text_list_field(obj, "t", texts);
  const std::vector<std::uint64_t> nums = {0, std::numeric_limits<std::uint64_t>::max()};
  put_u64_list_field(obj, "u", nums);
  const std::vector<std::optional<std::string>> codes = {"750100", std::nullopt};
  put_codes_field(obj, codes);
  put_unparsed_rows_field(obj, 3);
  put_optional_text_field(obj, "v", std::nullopt);
  EXPECT_EQ(obj.to_compact(),
            R"({"codes":["750100",null],"t":["a","b\n"],"u":[0,18446744073709551615],)"
            R"("unparsed_money_rows":3,"v":null})");
}

// Empty objects and arrays print as {} and [] on one line. arr still holds its three parts
// afterwards, the first equal to inner.
TEST(JsonValueForm, PrettyPrintingAndArrayCopies) {
  JsonValue inner = JsonValue::object();
  put_bool_field(inner, "x", false);
  const std::vector<JsonValue> parts = {inner, JsonValue::null(), JsonValue::array()};
  JsonValue arr = list_to_json_array(parts);
  JsonValue obj = JsonValue::object();
  obj.set("list", arr);
  obj.set("empty", JsonValue::object());
  EXPECT_EQ(obj.to_pretty(),
            "{\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    {\n"
            "      \"x\": false\n"
            "    },\n"
            "    null,\n"
            "    []\n"
            "  ]\n"
            "}");
  EXPECT_EQ(arr.items().size(), 3u);
  EXPECT_EQ(arr.items()[0], inner);
}

// The writer keeps its own members in call order, while the embedded value still sorts its keys, a
// before b.
TEST(JsonValueForm, EmbedsInATextWriter) {
  JsonValue v = JsonValue::object();
  put_i64_field(v, "b", 1);
  put_i64_field(v, "a", 2);
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  w.member_text("first", "x");
  w.key("value");
  v.write(w);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"first":"x","value":{"a":2,"b":1}})");
}

}  // namespace
}  // namespace mercavo
