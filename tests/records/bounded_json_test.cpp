/*
 * Checks that parse_bounded_json accepts text exactly at each limit and rejects it one step past,
 * for byte size, nesting depth and value count. It also checks that malformed input is rejected.
 * Accepted text must dump the same as nlohmann::json's own parse, and the default limits must take
 * an ordinary nested answer whole.
 */
#include "records/bounded_json.hpp"

#include <gtest/gtest.h>

namespace mercavo {
namespace {

TEST(BoundedJson, EachLimitHoldsAtItsEdge) {
  // The container counts as a value, so "[1,2,3,4,5]" is six values and passes, while
  // {"a":1,"b":2,"c":3} is one object, three keys and three numbers, seven in all. The byte case
  // is 41 bytes against a limit of 40.
  const JsonLimits small{.max_bytes = 40, .max_depth = 3, .max_values = 6};
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {"[[[]]]", ""},
      {"[[[[]]]]", "anida más de 3 niveles"},
      {R"({"a":{"b":[1]}})", ""},
      {R"({"a":{"b":[[1]]}})", "anida más de 3 niveles"},
      {"[1,2,3,4,5]", ""},
      {"[1,2,3,4,5,6]", "tiene más de 6 valores"},
      {R"({"a":1,"b":2,"c":3})", "tiene más de 6 valores"},  // keys count too
      {R"({"a":1,"b":2})", ""},
      {std::string(40, ' ') + "1", "pasa de 40 bytes"},
      {"[1,", "no es JSON válido"},
      {"1 2", "no es JSON válido"},
      {"", "no es JSON válido"},
  };
  for (const auto& c : cases) {
    auto value = parse_bounded_json(c.text, small);
    if (c.error.empty()) {
      ASSERT_TRUE(value) << c.text << ": " << value.error();
      EXPECT_EQ(value->dump(), nlohmann::json::parse(c.text).dump());
    } else {
      ASSERT_FALSE(value) << c.text;
      EXPECT_EQ(value.error(), c.error) << c.text;
    }
  }
}

TEST(BoundedJson, DefaultsTakeOrdinaryAnswersWhole) {
  auto value = parse_bounded_json(
      R"({"ok":true,"sdp":"v=0\r\n","candidates":[{"port":1},{"port":2}],"n":-1.5e3})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["candidates"][1]["port"], 2);
  EXPECT_EQ((*value)["n"], -1500.0);
}

}  // namespace
}  // namespace mercavo
