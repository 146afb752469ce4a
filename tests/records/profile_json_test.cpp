/*
 * Tests reading and writing grid profiles and their learned column positions as JSON.
 * read_learned_text and read_grid_profile_text accept either an object keyed by field name or an
 * array in field order. Both fill absent fields with defaults and report failures as exact error
 * texts, which the error tables compare word for word. grid_profile_to_json and put_learned_field
 * write the values back. The round-trip checks compare profiles through their compact JSON text,
 * so they rely on the writer emitting every field.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

#include "records/builtin_profiles.hpp"
#include "records/profile_json.hpp"

namespace mercavo {
namespace {

void expect_same_profile(const GridProfile& a, const GridProfile& b) {
  // The value form names every field, so equal texts mean equal profiles.
  EXPECT_EQ(grid_profile_to_json(a).to_compact(), grid_profile_to_json(b).to_compact());
}

// An empty object, an empty array and an object with only unknown keys all give a present Learned:
// every plain number is zero and every optional is empty. The text "null" instead succeeds with no
// Learned at all, so the outer result and the inner optional are checked separately.
TEST(ReadLearned, DefaultsAndShapes) {
  const struct {
    const char* text;
  } empties[] = {{"{}"}, {"[]"}, {R"({"unknown": [1, {"x": null}]})"}};
  for (const auto& c : empties) {
    auto l = read_learned_text(c.text);
    ASSERT_TRUE(l.has_value()) << c.text << ": " << l.error();
    ASSERT_TRUE(l->has_value());
    EXPECT_EQ((*l)->header_y, 0.0f);
    EXPECT_EQ((*l)->desc_x, 0.0f);
    EXPECT_EQ((*l)->amount_x, 0.0f);
    EXPECT_FALSE((*l)->qty_x || (*l)->price_x || (*l)->desc_left || (*l)->desc_right ||
                 (*l)->price_left || (*l)->amount_left || (*l)->total_at);
  }
  auto none = read_learned_text("null");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

// The array form takes the fields in order: header_y, qty_x, desc_x, price_x, amount_x, desc_left,
// desc_right, price_left, amount_left, total_at. The array below repeats the object's values in
// that order, so equal profiles show that both forms fill the same fields.
TEST(ReadLearned, ObjectAndArrayReadTheSameFields) {
  auto obj = read_learned_text(
      R"({"header_y":0.1,"header_y":0.2,"qty_x":0.05,"desc_x":0.3,"price_x":null,)"
      R"("amount_x":0.9,"desc_left":0.25,"desc_right":0.6,"price_left":0.61,)"
      R"("amount_left":0.8,"total_at":[1,2],"extra":"skip me"})");
  ASSERT_TRUE(obj.has_value()) << obj.error();
  const Learned& l = **obj;
  EXPECT_EQ(l.header_y, 0.2f);  // the last of a repeated key wins
  EXPECT_EQ(l.qty_x, 0.05f);
  EXPECT_EQ(l.desc_x, 0.3f);
  // An explicit null leaves an optional field empty, while the same null for a plain field such as
  // header_y is an error.
  EXPECT_FALSE(l.price_x.has_value());
  EXPECT_EQ(l.amount_x, 0.9f);
  EXPECT_EQ(l.amount_left, 0.8f);
  ASSERT_TRUE(l.total_at.has_value());
  EXPECT_EQ(l.total_at->first, 1.0f);
  EXPECT_EQ(l.total_at->second, 2.0f);

  auto arr = read_learned_text("[0.2, 0.05, 0.3, null, 0.9, 0.25, 0.6, 0.61, 0.8, [1, 2]]");
  ASSERT_TRUE(arr.has_value()) << arr.error();
  GridProfile a, b;
  a.learned = *obj;
  b.learned = *arr;
  expect_same_profile(a, b);

  // A shorter array fills only its leading fields: [0.5, 0.1] sets header_y and qty_x, and desc_x
  // keeps its default of zero.
  auto part = read_learned_text("[0.5, 0.1]");
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ((*part)->header_y, 0.5f);
  EXPECT_EQ((*part)->qty_x, 0.1f);
  EXPECT_EQ((*part)->desc_x, 0.0f);
}

// total_at is read from the integers 1 and 2 but written back as floating numbers. An empty
// Learned still writes the key, as "learned":null, instead of leaving it out.
TEST(ReadLearned, TotalAtWritesBackAsTwoNumbers) {
  auto l = read_learned_text(R"({"total_at":[1,2]})");
  ASSERT_TRUE(l.has_value());
  JsonValue obj = JsonValue::object();
  put_learned_field(obj, *l);
  EXPECT_EQ(obj.find("learned")->find("total_at")->to_compact(), "[1.0,2.0]");
  JsonValue none = JsonValue::object();
  put_learned_field(none, std::nullopt);
  EXPECT_EQ(none.to_compact(), R"({"learned":null})");
}

// Pairs an input text with the exact error message expected for it; both Errors tests share it.
struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(ReadLearned, Errors) {
  // A wrong top-level type names the expected struct. An array longer than the ten fields reports
  // its length. total_at must have exactly two elements. A finite number outside the 32-bit range
  // is an invalid value, echoed in exponent form.
  const ErrorCase cases[] = {
      {R"("abc")", R"(invalid type: string "abc", expected struct Learned)"},
      {"true", "invalid type: boolean `true`, expected struct Learned"},
      {"5", "invalid type: integer `5`, expected struct Learned"},
      {"-1.5", "invalid type: floating point `-1.5`, expected struct Learned"},
      {"[0,0,0,0,0,0,0,0,0,null,0]", "invalid length 11, expected fewer elements in array"},
      {R"({"header_y":null})", "invalid type: null, expected f32"},
      {R"({"qty_x":"1"})", R"(invalid type: string "1", expected f32)"},
      {R"({"total_at":[1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"total_at":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"total_at":{"x":1}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"desc_x":1e39})", "invalid value: floating point `1e+39`, expected f32"},
      {R"({"desc_x":-1e39})", "invalid value: floating point `-1e+39`, expected f32"},
  };
  for (const auto& c : cases) {
    auto l = read_learned_text(c.text);
    ASSERT_FALSE(l.has_value()) << c.text;
    EXPECT_EQ(l.error(), c.error) << c.text;
  }
}

// Each number is read as a one-element array, so it lands in header_y. The largest 64-bit unsigned
// integer becomes the nearest float. 1e-50 underflows to zero, and a value less than half a unit
// past the float maximum rounds down to it.
TEST(ReadLearned, NumbersNarrowTo32Bits) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"[3]", 3.0f},
      {"[0.1]", 0.1f},
      {"[18446744073709551615]", 1.8446744e19f},
      {"[-7]", -7.0f},
      {"[1e-50]", 0.0f},  // below the smallest 32-bit value: rounds to zero
      {"[3.4028235e38]", std::numeric_limits<float>::max()},
      {"[3.40282356e38]", std::numeric_limits<float>::max()},  // rounds down to the largest
      {"[100000000000000000000]", 1e20f},
  };
  for (const auto& c : cases) {
    auto l = read_learned_text(c.text);
    ASSERT_TRUE(l.has_value()) << c.text << ": " << l.error();
    EXPECT_EQ((*l)->header_y, c.value) << c.text;
  }
  // Half a unit above the largest value would round to infinity: refused.
  EXPECT_FALSE(read_learned_text("[3.4028236e38]").has_value());
  // A number too large even for 64 bits is refused by the parser.
  auto huge = read_learned_text("[1e400]");
  ASSERT_FALSE(huge.has_value());
  EXPECT_NE(huge.error().find("number overflow"), std::string::npos) << huge.error();
}

// Members that are absent come from build_generic_profile: "{}" and "[]" both equal it, and a lone
// name replaces only the name.
TEST(ReadGridProfile, MissingMembersComeFromTheGenericProfile) {
  auto empty = read_grid_profile_text("{}");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  expect_same_profile(*empty, build_generic_profile());
  auto empty_arr = read_grid_profile_text("[]");
  ASSERT_TRUE(empty_arr.has_value());
  expect_same_profile(*empty_arr, build_generic_profile());

  auto named = read_grid_profile_text(R"({"name":"mi tienda"})");
  ASSERT_TRUE(named.has_value());
  GridProfile expected = build_generic_profile();
  expected.name = "mi tienda";
  expect_same_profile(*named, expected);

  // With repeated keys the last one wins, so the name is "b". Key matching is case-sensitive, so
  // "Name" is an unknown key and is skipped. two_line, set between the repeats, keeps its value.
  auto dup = read_grid_profile_text(R"({"name":"a","two_line":true,"name":"b","Name":"c"})");
  ASSERT_TRUE(dup.has_value());
  EXPECT_EQ(dup->name, "b");
  EXPECT_TRUE(dup->two_line);
}

// The array has eleven positions: the name, six keyword lists (qty_kw first, stop_kw last), the
// booleans two_line, require_total and qty_sum, then learned.
TEST(ReadGridProfile, ArrayInFieldOrder) {
  auto p = read_grid_profile_text(
      R"(["x", ["c"], ["d"], ["p"], ["i"], ["t"], ["s"], true, true, false, {"header_y": 0.5}])");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->name, "x");
  EXPECT_EQ(p->qty_kw, std::vector<std::string>{"c"});
  EXPECT_EQ(p->stop_kw, std::vector<std::string>{"s"});
  EXPECT_TRUE(p->two_line);
  EXPECT_TRUE(p->require_total);
  EXPECT_FALSE(p->qty_sum);
  ASSERT_TRUE(p->learned.has_value());
  EXPECT_EQ(p->learned->header_y, 0.5f);

  // An explicit empty list empties qty_kw, while the desc_kw that is left out keeps the generic
  // profile's value.
  auto shorter = read_grid_profile_text(R"(["x", []])");
  ASSERT_TRUE(shorter.has_value());
  EXPECT_TRUE(shorter->qty_kw.empty());
  EXPECT_EQ(shorter->desc_kw, build_generic_profile().desc_kw);
}

TEST(ReadGridProfile, Errors) {
  const ErrorCase cases[] = {
      {"null", "invalid type: null, expected struct GridProfile"},
      {R"("sicar")", R"(invalid type: string "sicar", expected struct GridProfile)"},
      {R"(["a",[],[],[],[],[],[],false,false,false,null,1])",
       "invalid length 12, expected fewer elements in array"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"qty_kw":"cant"})", R"(invalid type: string "cant", expected a sequence)"},
      {R"({"qty_kw":["cant",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"two_line":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"learned":"x"})", R"(invalid type: string "x", expected struct Learned)"},
  };
  for (const auto& c : cases) {
    auto p = read_grid_profile_text(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error(), c.error) << c.text;
  }
  // Text that is not complete JSON fails in the parser, not in field reading, so only the "parse
  // error" part of the message is checked.
  auto bad = read_grid_profile_text("{\"name\":");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

// The value form sorts keys, so amount_kw comes before desc_kw, and it writes floats widened to
// double: 0.1f prints as 0.10000000149011612. Reading that text back narrows it to the same float,
// so the profiles compare equal.
TEST(GridProfileJson, ValueFormRoundTrips) {
  GridProfile p = build_sicar_profile();
  Learned l;
  l.header_y = 0.1f;
  l.desc_x = 0.3f;
  l.amount_x = 0.95f;
  l.price_left = 0.7f;
  l.total_at = std::pair(0.8f, 0.9f);
  p.learned = l;
  const std::string text = grid_profile_to_json(p).to_compact();
  EXPECT_EQ(text.substr(0, 36), R"({"amount_kw":["importe"],"desc_kw":[)");
  EXPECT_NE(text.find(R"("header_y":0.10000000149011612)"), std::string::npos) << text;
  auto back = read_grid_profile_text(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  expect_same_profile(*back, p);
}

}  // namespace
}  // namespace mercavo
