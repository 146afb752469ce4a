#include "records/app_config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_files.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

using nlohmann::json;

LiveSettings live_of(std::string_view live_json) {
  return read_app_config(json::parse(fmt::format(R"({{"live":{}}})", live_json))).live;
}

LiveSettings with(auto change) {
  LiveSettings s;
  change(s);
  return s;
}

struct LiveCase {
  std::string live;
  LiveSettings expected;
};

class LiveSettingsReading : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveSettingsReading, GivesTheFieldsOrAllDefaults) {
  EXPECT_EQ(live_of(GetParam().live), GetParam().expected) << GetParam().live;
}

const LiveSettings kDefaults;

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveSettingsReading,
    ::testing::Values(
        LiveCase{R"({"interval_ms":500})", with([](auto& s) { s.interval_ms = 500; })},
        LiveCase{R"({"interval_ms":-1,"clear_ms":900})", kDefaults},
        LiveCase{R"({"clear_ms":900,"interval_ms":1.5})", kDefaults},
        LiveCase{R"({"clear_ms":900,"interval_ms":"500"})", kDefaults},
        LiveCase{R"({"clear_ms":900,"interval_ms":null})", kDefaults},
        LiveCase{R"({"interval_ms":500.0})", kDefaults},
        LiveCase{R"({"interval_ms":1e3})", kDefaults},
        LiveCase{R"({"interval_ms":18446744073709551615})",
                 with([](auto& s) { s.interval_ms = 18446744073709551615ull; })},
        LiveCase{R"({"interval_ms":18446744073709551616})", kDefaults},
        LiveCase{R"({"paid_on_clear":1})", kDefaults},
        LiveCase{R"({"paid_on_clear":true,"abandon_ms":0})", with([](auto& s) {
                   s.paid_on_clear = true;
                   s.abandon_ms = 0;
                 })},
        LiveCase{R"({"clear_ms":900,"Clear_ms":"x","extra":{"a":[1]}})",
                 with([](auto& s) { s.clear_ms = 900; })},
        LiveCase{"null", kDefaults}, LiveCase{"{}", kDefaults}, LiveCase{"7", kDefaults},
        LiveCase{R"("x")", kDefaults}, LiveCase{"true", kDefaults},
        LiveCase{"[1,2,3,4,true,6,7,8]", {1, 2, 3, 4, true, 6, 7, 8}},
        LiveCase{"[700]", with([](auto& s) { s.interval_ms = 700; })}, LiveCase{"[]", kDefaults},
        LiveCase{"[1,2,3,4,true,6,7,8,9]", kDefaults}, LiveCase{"[1,2,3,4,5]", kDefaults},
        LiveCase{R"({"keepalive_ms":1,"keepalive_ms":2})",
                 with([](auto& s) { s.keepalive_ms = 2; })}));

TEST(AppConfig, MissingLiveGivesDefaults) {
  EXPECT_EQ(read_app_config(json::object()).live, kDefaults);
}

TEST(AppConfig, ReadsTheFullDocument) {
  const json doc = json::parse(R"({
    "program": {"value": "sicar", "label": "SICAR"},
    "method": {"key": "ocr", "title": "Lectura de pantalla", "extra": 1},
    "printer": {"value": "EPSON TM-T20", "label": "EPSON"},
    "ready": true,
    "live": {"interval_ms": 400},
    "layout": {"name": "aprendido", "learned": {"header_y": 0.25, "desc_x": 0.1, "amount_x": 0.9}}
  })");
  const AppConfig c = read_app_config(doc);
  EXPECT_EQ(c.program, "sicar");
  EXPECT_EQ(c.method, "ocr");
  EXPECT_EQ(c.printer, "EPSON TM-T20");
  EXPECT_TRUE(c.ready);
  EXPECT_EQ(c.live.interval_ms, 400u);
  ASSERT_TRUE(c.layout.has_value());
  EXPECT_EQ(c.layout->name, "aprendido");
  EXPECT_EQ(c.layout->qty_kw, build_generic_profile().qty_kw);
  ASSERT_TRUE(c.layout->learned.has_value());
  EXPECT_EQ(c.layout->learned->header_y, 0.25f);
  EXPECT_EQ(c.layout->learned->amount_x, 0.9f);
}

struct TextCase {
  std::string doc;
  std::optional<std::string> program;
};

TEST(AppConfig, TextsAreTakenOnlyWhenNonEmptyStrings) {
  const TextCase cases[] = {
      {R"({"program":{"value":"eleventa"}})", "eleventa"},
      {R"({"program":{"value":""}})", std::nullopt},
      {R"({"program":{"value":5}})", std::nullopt},
      {R"({"program":"sicar"})", std::nullopt},
      {R"({"program":null})", std::nullopt},
      {R"({"program":["sicar"]})", std::nullopt},
      {R"({"program":{"label":"SICAR"}})", std::nullopt},
      {R"(["program"])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_app_config(json::parse(c.doc)).program, c.program) << c.doc;
  EXPECT_EQ(read_app_config(json::parse(R"({"method":{"key":"window"}})")).method, "window");
  EXPECT_EQ(read_app_config(json::parse(R"({"printer":null})")).printer, std::nullopt);
}

TEST(AppConfig, ReadyOnlyWhenTrue) {
  const std::pair<const char*, bool> cases[] = {{R"({"ready":true})", true},
                                                {R"({"ready":false})", false},
                                                {R"({"ready":"true"})", false},
                                                {R"({"ready":1})", false},
                                                {R"({})", false}};
  for (const auto& [doc, ready] : cases)
    EXPECT_EQ(read_app_config(json::parse(doc)).ready, ready) << doc;
}

TEST(AppConfig, LayoutFallsBackWhole) {
  auto layout = [](const char* doc) { return read_app_config(json::parse(doc)).layout; };
  auto only_learned_null = layout(R"({"layout":{"learned":null}})");
  ASSERT_TRUE(only_learned_null.has_value());
  EXPECT_EQ(only_learned_null->name, build_generic_profile().name);
  EXPECT_EQ(only_learned_null->stop_kw, build_generic_profile().stop_kw);
  EXPECT_FALSE(only_learned_null->learned.has_value());
  EXPECT_FALSE(layout(R"({"layout":{"qty_kw":"cant"}})").has_value());
  EXPECT_FALSE(layout(R"({"layout":{"two_line":1}})").has_value());
  EXPECT_FALSE(layout(R"({"layout":{"learned":"x"}})").has_value());
  EXPECT_FALSE(layout(R"({"layout":null})").has_value());
  EXPECT_FALSE(layout(R"({})").has_value());
  EXPECT_FALSE(layout(R"({"layout":"generic"})").has_value());
  EXPECT_TRUE(layout(R"({"layout":["mine"]})").has_value());
  EXPECT_TRUE(layout(R"({"layout":{"unknown":[1,2]}})").has_value());
}

TEST(AppConfig, MatchesLiveKeysExactly) {
  const std::pair<const char*, int> cases[] = {{"interval_ms", 0},
                                               {"clear_ms", 1},
                                               {"clear_after_payment_ms", 2},
                                               {"paid_hold_ms", 3},
                                               {"paid_on_clear", 4},
                                               {"abandon_ms", 5},
                                               {"min_push_ms", 6},
                                               {"keepalive_ms", 7},
                                               {"Interval_ms", 8},
                                               {"", 8},
                                               {"interval_ms ", 8}};
  for (const auto& [key, index] : cases) EXPECT_EQ(match_live_settings_field(key), index) << key;
}

// Bad files give the defaults and are never written by reading.
class ConfigFile : public ::testing::TestWithParam<std::string> {};

TEST_P(ConfigFile, BadContentsGiveDefaultsAndStayUntouched) {
  testing::TempFolder dir;
  const auto path = dir / "config.json";
  { std::ofstream(path, std::ios::binary) << GetParam(); }
  const AppConfig c = load_app_config(path);
  EXPECT_FALSE(c.program.has_value());
  EXPECT_FALSE(c.method.has_value());
  EXPECT_FALSE(c.printer.has_value());
  EXPECT_FALSE(c.ready);
  EXPECT_EQ(c.live, kDefaults);
  EXPECT_FALSE(c.layout.has_value());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Contents, ConfigFile,
                         ::testing::Values("", "   ", R"({"program":{"value":"sicar"},"ready":tr)",
                                           R"({"program":{"value":"sicar"})", "<html></html>",
                                           R"({"ready":true} {"ready":true})",
                                           R"({"ready":true} x)",
                                           "{\"program\":{\"value\":\"s\xff\"}}", "[1,2,3]", "null",
                                           R"("texto")",
                                           R"({"ready":"yes","live":{"clear_ms":"1"}})"));

TEST(ConfigFile, MissingOrUnreadableGivesDefaults) {
  testing::TempFolder dir;
  EXPECT_FALSE(load_app_config(dir / "config.json").ready);
  EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
  platform::FakeFiles files;
  files.fail("/d/config.json", "Permission denied");
  EXPECT_EQ(load_app_config("/d/config.json", files).live, kDefaults);
}

TEST(ConfigFile, DamagedFileGivesDefaultsAtLittleCost) {
  testing::TempFolder dir;
  const auto path = dir / "config.json";
  std::string many_values = "{\"ready\":true,\"x\":[";
  for (int i = 0; i < 250'000; ++i) many_values += "0,";
  many_values += "0]}";
  const std::string cases[] = {
      R"({"ready":true,"x":)" + std::string(100, '[') + std::string(100, ']') + "}",  // too deep
      R"({"ready":true,"x":")" + std::string(17u << 20, 'x') + R"("})",               // past 16 MiB
      many_values,
  };
  for (const std::string& text : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    EXPECT_FALSE(load_app_config(path).ready) << text.size();
  }
  std::filesystem::remove(path);
  std::filesystem::create_directories(path / "dentro");  // a folder where the file should be
  EXPECT_FALSE(load_app_config(path).ready);
}

TEST(ConfigFile, SavedPrettyAndReadBack) {
  testing::TempFolder dir;
  const auto path = dir / "config.json";
  const json doc = json::parse(
      R"({"ready":true,"program":{"value":"sicar","label":"SICAR"},"live":{"interval_ms":250},"printer":null})");
  ASSERT_TRUE(save_app_config(path, doc).has_value());
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text,
            "{\n  \"live\": {\n    \"interval_ms\": 250\n  },\n  \"printer\": null,\n"
            "  \"program\": {\n    \"label\": \"SICAR\",\n    \"value\": \"sicar\"\n  },\n"
            "  \"ready\": true\n}");
  const AppConfig c = load_app_config(path);
  EXPECT_TRUE(c.ready);
  EXPECT_EQ(c.program, "sicar");
  EXPECT_EQ(c.live.interval_ms, 250u);
}

TEST(ConfigFile, SaveFailureIsReported) {
  platform::FakeFiles files;
  files.fail_replace("/d/config.json", "Read-only file system (os error 30)");
  auto saved = save_app_config("/d/config.json", json::object(), files);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Read-only file system (os error 30)");
}

}  // namespace
}  // namespace mercavo
