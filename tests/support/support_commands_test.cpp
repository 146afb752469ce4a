/*
 * Tests the command layer over the incident store. support_log keeps only two levels, and
 * support_fail checks the code, cuts long text and files an incident. Results come back as compact
 * JSON that reads back equal. read_context_argument accepts only a JSON object whose values are
 * all strings.
 */
#include "support/support_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/incidents.hpp"
#include "support_fixture.hpp"

namespace mercavo {
namespace {

using testing::SupportWorld;

class SupportCommands : public ::testing::Test {
 protected:
  SupportWorld w;
  std::shared_ptr<SupportState> state = w.bare_store();
};

// Only exact "WARN" and "ERROR" are kept. Any other level, whether lower case, empty, unknown or
// with a trailing space, is logged as INFO.
TEST_F(SupportCommands, LogKeepsOnlyTheTwoUpperCaseLevels) {
  const std::pair<const char*, const char*> cases[] = {
      {"WARN", "WARN"}, {"ERROR", "ERROR"}, {"warn", "INFO"},  {"info", "INFO"},
      {"INFO", "INFO"}, {"", "INFO"},       {"FATAL", "INFO"}, {"ERROR ", "INFO"}};
  for (const auto& [given, kept] : cases) {
    support_log(*state, given, "x");
    EXPECT_EQ(log_tail(*state).back().level, kept) << given;
  }
}

// A valid code is 1 to 60 characters of A to Z, 0 to 9 and underscore. A refused code returns
// "Código inválido" and adds no log line.
TEST_F(SupportCommands, CodeMustBeUpperCaseDigitsOrUnderscore) {
  const std::pair<std::string, bool> cases[] = {
      {"PRINTER_TEST_FAILED", true},
      {"A", true},
      {"X9_", true},
      {std::string(60, 'A'), true},
      {std::string(61, 'A'), false},
      {"", false},
      {"printer_failed", false},
      {"PRINTER-FAILED", false},
      {"CÓDIGO", false},
      {"A B", false},
  };
  for (const auto& [code, ok] : cases) {
    const auto before = log_tail(*state).size();
    auto got = support_fail(*state, code, "t", "h", "r", {});
    EXPECT_EQ(got.has_value(), ok) << code;
    if (!ok) {
      EXPECT_EQ(got.error(), "Código inválido");
      EXPECT_EQ(log_tail(*state).size(), before) << "nothing is logged for " << code;
    }
  }
  // Four codes pass, and each one differs, so each files its own incident.
  EXPECT_EQ(list_incidents(*state).size(), 4u);
}

// Title and reason are cut by UTF-8 characters, to 200 and 4000. The 250 "ñ" keep 200 (400 bytes),
// and the 4999 r's plus "€" keep the first 4000 r's. human is not cut at 9000 bytes, and the log
// line uses the cut reason.
TEST_F(SupportCommands, TitleAndReasonAreCutByCharacters) {
  std::string title;
  for (int i = 0; i < 250; ++i) title += "ñ";
  std::string reason(4999, 'r');
  reason += "€";
  auto got = support_fail(*state, "LONG", title, std::string(9000, 'h'), reason, {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->title.size(), 400u);  // 200 two-byte characters
  EXPECT_EQ(got->reason, std::string(4000, 'r'));
  EXPECT_EQ(got->human.size(), 9000u);
  EXPECT_EQ(log_tail(*state).back().text, "LONG: " + std::string(4000, 'r'));
}

TEST_F(SupportCommands, ResultsAreCompactJson) {
  auto got = support_fail(*state, "X", "t", "h", "r", {{"Hilo", "ui"}});
  ASSERT_TRUE(got.has_value());
  const std::string text = support_fail_json(*got);
  EXPECT_TRUE(text.starts_with(R"({"folio":")")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The full list is the single incident's compact text inside brackets.
  const auto all = support_incidents_json(*state);
  EXPECT_EQ(all, "[" + text + "]");
  auto back = read_incidents_text(all);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->front(), *got);
}

// Keys come back ordered. Every refusal names both `context` and `support_fail`, and a null
// pointer is refused as well.
TEST(ContextArgument, MustBeAnObjectOfTexts) {
  using nlohmann::json;
  auto read = [](const char* text) {
    json v = json::parse(text);
    return read_context_argument(&v);
  };
  EXPECT_EQ(read(R"({"b":"2","a":"1"})").value(), (TextMap{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(read("{}").value(), TextMap{});
  for (const char* bad : {"null", "[]", R"("x")", R"({"a":1})", R"({"a":null})", "3"}) {
    auto got = read(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_NE(got.error().find("`context`"), std::string::npos);
    EXPECT_NE(got.error().find("`support_fail`"), std::string::npos);
  }
  EXPECT_FALSE(read_context_argument(nullptr).has_value());
}

}  // namespace
}  // namespace mercavo
