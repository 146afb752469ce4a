// load_config and save_config through the dispatcher: config.json in the data folder, the
// support store's summary and the live engine's settings.

#include <gtest/gtest.h>

#include <fstream>

#include "command_world.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoadConfig, AnswersTheFileAsItIsOrNull) {
  CommandWorld w;
  const auto path = w.data_dir / "config.json";
  EXPECT_EQ(w.answer_of("load_config")->text, "null") << "no file";
  const std::pair<std::string, std::string> cases[] = {
      {"", "null"},
      {"{\"ready\":tru", "null"},
      {"[1, 2]", "[1,2]"},
      {"7", "7"},
      {"{\"b\":1,\"a\":{\"z\":[],\"m\":null}}", R"({"a":{"m":null,"z":[]},"b":1})"},
      {"{\"a\":1,\"a\":2}", R"({"a":2})"},
  };
  for (const auto& [file, answer] : cases) {
    write_file(path, file);
    EXPECT_EQ(w.answer_of("load_config")->text, answer) << file;
  }
}

TEST(LoadConfig, WithoutADataFolderAnswersNull) {
  CommandWorld w(/*with_data_dir=*/false);
  write_file(w.data_dir / "config.json", "{\"ready\":true}");
  EXPECT_EQ(w.answer_of("load_config")->text, "null");
}

json settings(std::optional<std::string> printer, std::string program = "sicar") {
  json config = {{"ready", true},
                 {"program", {{"value", program}, {"label", "SICAR"}}},
                 {"method", {{"key", "ocr"}, {"title", "Lectura de pantalla"}}},
                 {"live", {{"interval_ms", 500}}}};
  config["printer"] = printer ? json{{"value", *printer}, {"label", *printer}} : json(nullptr);
  return config;
}

TEST(SaveConfig, SavesSortedAndIndentedThenHandsTheSettingsOn) {
  CommandWorld w;
  const std::string payload =
      R"({"config":{"ready":true,"printer":{"value":"Caja","label":"Caja"},)"
      R"("program":{"value":"sicar","label":"SICAR"},"method":{"title":"Pantalla","key":"ocr"}},)"
      R"("otro":1})";
  EXPECT_EQ(w.answer_of("save_config", payload)->json(), nullptr);
  EXPECT_EQ(read_file(w.data_dir / "config.json"),
            "{\n"
            "  \"method\": {\n"
            "    \"key\": \"ocr\",\n"
            "    \"title\": \"Pantalla\"\n"
            "  },\n"
            "  \"printer\": {\n"
            "    \"label\": \"Caja\",\n"
            "    \"value\": \"Caja\"\n"
            "  },\n"
            "  \"program\": {\n"
            "    \"label\": \"SICAR\",\n"
            "    \"value\": \"sicar\"\n"
            "  },\n"
            "  \"ready\": true\n"
            "}");
  EXPECT_EQ(w.log_texts().back(), "INFO Configuración guardada");
  {
    std::lock_guard lock(w.support->mutex);
    EXPECT_EQ(w.support->config_summary["printer"], "Caja");
    EXPECT_EQ(w.support->config_summary["method"], "Pantalla");
    EXPECT_EQ(w.support->config_summary["ready"], "true");
    EXPECT_TRUE(w.support->wake);
  }
  w.with_state([](LiveState& s) {
    EXPECT_EQ(s.config.program, "sicar");
    EXPECT_EQ(s.config.method, "ocr");
    EXPECT_EQ(s.config.printer, "Caja");
    EXPECT_TRUE(s.config.ready);
  });
  // And what was saved comes back.
  EXPECT_EQ(w.answer_of("load_config")->json()["printer"]["value"], "Caja");
}

TEST(SaveConfig, ThePrinterCounterRisesOnlyWhenThePrinterChanges) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"Caja", "Caja"},       {"Caja", "Caja 2"},           {"Caja", std::nullopt},
      {std::nullopt, "Caja"}, {std::nullopt, std::nullopt}, {"Caja", "caja"},
      {"Caja", "Caja "}};
  for (const auto& [before, after] : cases) {
    CommandWorld w;
    ASSERT_EQ(w.answer_of("save_config", json{{"config", settings(before)}}.dump())->json(),
              nullptr);
    const auto generation = w.with_state([](LiveState& s) { return s.printer_generation; });
    ASSERT_EQ(w.answer_of("save_config", json{{"config", settings(after)}}.dump())->json(),
              nullptr);
    const bool changed = before != after;
    EXPECT_EQ(w.with_state([](LiveState& s) { return s.printer_generation; }),
              generation + (changed ? 1 : 0))
        << before.value_or("(ninguna)") << " -> " << after.value_or("(ninguna)");
    EXPECT_EQ(w.with_state([](LiveState& s) { return s.config.printer; }), after);
  }
}

TEST(SaveConfig, AnyShapeIsSavedAndReadWithDefaults) {
  CommandWorld w;
  EXPECT_EQ(w.answer_of("save_config", R"({"config":[3,1]})")->json(), nullptr);
  EXPECT_EQ(read_file(w.data_dir / "config.json"), "[\n  3,\n  1\n]");
  w.with_state([](LiveState& s) {
    EXPECT_EQ(s.config.program, std::nullopt);
    EXPECT_EQ(s.config.live, LiveSettings{});
  });
  EXPECT_EQ(w.answer_of("load_config")->text, "[3,1]");
}

TEST(SaveConfig, WithoutADataFolderNothingIsWritten) {
  CommandWorld w(/*with_data_dir=*/false);
  const std::size_t lines = w.log_texts().size();
  EXPECT_EQ(w.answer_of("save_config", json{{"config", settings("Caja")}}.dump())->failure(),
            "Sin carpeta de datos");
  EXPECT_FALSE(std::filesystem::exists(w.data_dir / "config.json"));
  EXPECT_EQ(w.log_texts().size(), lines);
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.config.printer; }), std::nullopt);
}

TEST(SaveConfig, AFailedSaveIsLoggedAndChangesNoSetting) {
  CommandWorld w;
  // A folder where config.json should be: the file cannot be moved into place.
  std::filesystem::create_directories(w.data_dir / "config.json" / "dentro");
  const std::string error =
      w.answer_of("save_config", json{{"config", settings("Vieja")}}.dump())->failure();
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(w.log_texts().back(), "ERROR No se pudo guardar la configuración en " +
                                      (w.data_dir / "config.json").string() + ": " + error);
  w.with_state([](LiveState& s) {
    EXPECT_EQ(s.config.printer, std::nullopt);
    EXPECT_EQ(s.printer_generation, 0u);
  });
  std::lock_guard lock(w.support->mutex);
  EXPECT_EQ(w.support->config_summary.count("printer"), 0u);
}

}  // namespace
}  // namespace mercavo
