/*
 * Checks the low-level JSON text output: how doubles and floats become number text, how integers
 * and strings are written, and how JsonWriter lays out nested objects and arrays in Compact and
 * Pretty style. Numbers use the shortest digits that read back exactly. They print in plain
 * decimal inside a middle range and in exponent form outside it, and whole values get ".0".
 * Non-finite values print as null. Strings escape only the quote, the backslash and control
 * characters, and ill-formed UTF-8 in values and keys alike becomes U+FFFD.
 */
#include "records/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace mercavo {
namespace {

// Each helper appends to a fresh string, so the result is the number's text alone.
std::string f64_text(double v) {
  std::string out;
  append_json_f64(out, v);
  return out;
}

std::string f32_text(float v) {
  std::string out;
  append_json_f32(out, v);
  return out;
}

struct F64Case {
  double value;
  const char* text;
};

// For doubles, plain decimal runs from 1e-5 up to just below 1e16: 9.99e-6 already takes the
// exponent form, while 9999999999999998.0 stays plain. Exponents carry no leading zeros and a "+"
// when positive, as in "1e+16".
TEST(JsonNumbers, F64FormsAtEachThreshold) {
  const F64Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {2.0, "2.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {9.999999999999998e15, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {-1e16, "-1e+16"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(std::numeric_limits<float>::max()), "3.4028234663852886e+38"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64_text(c.value), c.text) << c.text;
}

struct F32Case {
  float value;
  const char* text;
};

// Floats use their own shortest digits, so 0.1f prints "0.1". The bounds differ from doubles:
// 1e-6f is still plain but 1e-7f is not, and 1e12f is plain while 1e13f becomes "1e+13".
TEST(JsonNumbers, F32FormsAtEachThreshold) {
  const F32Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {3.0f, "3.0"},
      {0.1f, "0.1"},
      {0.5f, "0.5"},
      {1e-6f, "0.000001"},
      {1e-5f, "0.00001"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {123.456f, "123.456"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {-std::numeric_limits<float>::max(), "-3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;
}

// Each value's text must parse back with std::stod to the identical double.
TEST(JsonNumbers, F64DigitsReadBack) {
  // Shortest digits that read back exactly, across a spread of magnitudes.
  const double values[] = {0.3, 1.0 / 3.0, 2.0 / 3.0 * 1e-5, 123456789012345.6, 4.35, 1e-300};
  for (double v : values) {
    const std::string t = f64_text(v);
    EXPECT_EQ(std::stod(t), v) << t;
  }
}

// Integers are written from their integer type, never through a double, so the 64-bit extremes
// keep every digit.
TEST(JsonNumbers, IntegersKeepTheirExactValue) {
  JsonWriter w(JsonStyle::Compact);
  w.begin_array();
  w.i64(std::numeric_limits<std::int64_t>::min());
  w.i64(std::numeric_limits<std::int64_t>::max());
  w.u64(std::numeric_limits<std::uint64_t>::max());
  w.i64(-5);
  w.u64(0);
  w.end_array();
  EXPECT_EQ(w.text(), "[-9223372036854775808,9223372036854775807,18446744073709551615,-5,0]");
}

TEST(JsonStrings, EscapesOnlyQuoteBackslashAndControls) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  std::string out;
  append_json_string(out, all_controls);
  EXPECT_EQ(out,
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
            "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
            "\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\"");

  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"línea\nsiguiente", R"("línea\nsiguiente")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"a/b", R"("a/b")"},
      {"\x7f", "\"\x7f\""},
      {"Café ñandú €", "\"Café ñandú €\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string s;
    append_json_string(s, c.in);
    EXPECT_EQ(s, c.out);
  }
}

TEST(JsonStrings, IllFormedUtf8BecomesReplacementCharacters) {
  // One U+FFFD per maximal ill-formed subpart; well-formed text around it is kept as it is.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"caja\xff", "\"caja\xEF\xBF\xBD\""},
      {"\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // two stray trail bytes
      {"a\xE2\x82" "b",
       "\"a\xEF\xBF\xBD"
       "b\""},                                                       // a cut-short three-byte form
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},                              // cut short by the end
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong slash
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xF4\x90\x80\x80x", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\""},
      {"\xF0\x9F\x98\x80\xff\"", "\"\xF0\x9F\x98\x80\xEF\xBF\xBD\\\"\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string s;
    append_json_string(s, c.in);
    EXPECT_EQ(s, c.out) << c.in;
  }
  // Keys go through the same replacement as values.
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  w.member_text("t\xfe", "caja\xff");
  w.end_object();
  EXPECT_EQ(w.text(), "{\"t\xEF\xBF\xBD\":\"caja\xEF\xBF\xBD\"}");
}

// Pretty style indents by two spaces per level, puts ": " after each key, ends every member but
// the last with a comma, and keeps empty containers on one line. The NaN float inside the list
// prints as null.
TEST(JsonWriterLayout, PrettyNestedWithEmptyContainers) {
  JsonWriter w(JsonStyle::Pretty);
  w.begin_object();
  w.member_text("a", "x");
  w.begin_object_member("empty_obj");
  w.end_object();
  w.begin_array_member("empty_arr");
  w.end_array();
  w.begin_array_member("short");
  w.u64(1);
  w.u64(2);
  w.u64(3);
  w.end_array();
  w.begin_object_member("nested");
  w.member_f64("q", 2.0);
  w.member_i64("n", std::optional<std::int64_t>{});
  w.begin_array_member("list");
  w.begin_object();
  w.member_bool("ok", true);
  w.end_object();
  w.f32(std::numeric_limits<float>::quiet_NaN());
  w.end_array();
  w.end_object();
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"a\": \"x\",\n"
            "  \"empty_obj\": {},\n"
            "  \"empty_arr\": [],\n"
            "  \"short\": [\n"
            "    1,\n"
            "    2,\n"
            "    3\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"q\": 2.0,\n"
            "    \"n\": null,\n"
            "    \"list\": [\n"
            "      {\n"
            "        \"ok\": true\n"
            "      },\n"
            "      null\n"
            "    ]\n"
            "  }\n"
            "}");
}

// The absent text and the infinite double both print as null, and an empty u64 list still writes
// [].
TEST(JsonWriterLayout, CompactHasNoWhitespace) {
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  w.member_text("a", std::optional<std::string>{});
  w.begin_array_member("b");
  w.f64(std::numeric_limits<double>::infinity());
  w.f32(0.1f);
  w.text("x y");
  w.end_array();
  w.begin_object_member("c");
  w.end_object();
  const std::vector<std::string> texts = {"p", "q"};
  w.member_text_list("d", texts);
  const std::vector<std::uint64_t> counts = {};
  w.member_u64_list("e", counts);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":null,"b":[null,0.1,"x y"],"c":{},"d":["p","q"],"e":[]})");
}

// take returns the text and leaves the writer ready for a new document, and a lone string is
// accepted as a whole top-level value.
TEST(JsonWriterLayout, EmptyTopLevelContainersAndTake) {
  JsonWriter w(JsonStyle::Pretty);
  w.begin_object();
  w.end_object();
  EXPECT_EQ(w.take(), "{}");
  w.begin_array();
  w.end_array();
  EXPECT_EQ(w.take(), "[]");
  w.text("solo");
  EXPECT_EQ(w.take(), "\"solo\"");
}

}  // namespace
}  // namespace mercavo
