// load_config and save_config through the dispatcher: config.json in the data folder, the
// support store's summary and the live engine's settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include "command_world.hpp"
#include "records/app_config.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;

void write_file(const std::filesystem::path& path, std::string_view text) {
  // The file is opened in binary mode and truncated, so it holds exactly these bytes with no
  // newline translation; empty text leaves an empty file.
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte of the file unchanged, for exact comparison with what save_config wrote.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoadConfig, AnswersTheFileAsItIsOrNull) {
  CommandWorld w;
  const auto path = w.data_dir / "config.json";
  EXPECT_EQ(w.answer_of("load_config")->text, "null") << "no file";
  // An empty file and a cut-off document both answer null. A non-object is answered as it is,
  // compacted. Keys come back sorted, so b after a and m before z. With the duplicate key a the
  // last value, 2, is kept.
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
  // The data folder exists on disk, but the command states get none, so the file written there is
  // never read.
  CommandWorld w(/*with_data_dir=*/false);
  write_file(w.data_dir / "config.json", "{\"ready\":true}");
  EXPECT_EQ(w.answer_of("load_config")->text, "null");
}

json settings(std::optional<std::string> printer, std::string program = "sicar") {
  json config = {{"ready", true},
                 {"program", {{"value", program}, {"label", "SICAR"}}},
                 {"method", {{"key", "ocr"}, {"title", "Lectura de pantalla"}}},
                 {"live", {{"interval_ms", 500}}}};
  // A missing printer is written as a JSON null, not left out; a given printer name serves as both
  // value and label.
  config["printer"] = printer ? json{{"value", *printer}, {"label", *printer}} : json(nullptr);
  return config;
}

TEST(SaveConfig, SavesSortedAndIndentedThenHandsTheSettingsOn) {
  CommandWorld w;
  // The otro key sits beside config, not inside it, and does not reach the file; the method keys
  // are sent out of order to show sorting on save.
  const std::string payload =
      R"({"config":{"ready":true,"printer":{"value":"Caja","label":"Caja"},)"
      R"("program":{"value":"sicar","label":"SICAR"},"method":{"title":"Pantalla","key":"ocr"}},)"
      R"("otro":1})";
  EXPECT_EQ(w.answer_of("save_config", payload)->json(), nullptr);
  // The saved text has keys sorted, two-space indents and no final newline.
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
    // The support summary takes the printer from its value and the method from its title, holds
    // ready as the text true, and is flagged to wake.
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

// Each case starts a fresh world, so the counter starts from the same point every time.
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
    // The names are compared exactly: "Caja" to "caja" and "Caja" to "Caja " count as changes,
    // while nullopt to nullopt does not.
    const bool changed = before != after;
    EXPECT_EQ(w.with_state([](LiveState& s) { return s.printer_generation; }),
              generation + (changed ? 1 : 0))
        << before.value_or("(ninguna)") << " -> " << after.value_or("(ninguna)");
    EXPECT_EQ(w.with_state([](LiveState& s) { return s.config.printer; }), after);
  }
}

TEST(SaveConfig, AnyShapeIsSavedAndReadWithDefaults) {
  CommandWorld w;
  // An array has none of the settings' names, so the file still holds it indented, and the engine
  // falls back to defaults.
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
  // Without a data folder the save fails before any write or log line, and the engine keeps its
  // old printer.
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
  // The logged line ends with the same text the command answered.
  EXPECT_EQ(w.log_texts().back(), "ERROR No se pudo guardar la configuración en " +
                                      (w.data_dir / "config.json").string() + ": " + error);
  w.with_state([](LiveState& s) {
    EXPECT_EQ(s.config.printer, std::nullopt);
    // The generation stays 0, so a failed save does not count as a printer change.
    EXPECT_EQ(s.printer_generation, 0u);
  });
  std::lock_guard lock(w.support->mutex);
  EXPECT_EQ(w.support->config_summary.count("printer"), 0u);
}

// Values nested `depth` arrays deep around `inner`.
json nested(int depth, json inner) {
  // Wraps once per level: nested(2, {}) gives [[{}]].
  for (int i = 0; i < depth; ++i) inner = json::array({std::move(inner)});
  return inner;
}

// A settings document at one of the reader's limits, and what saving it answers. The documents
// run to 16 MiB: each is made only by the test that sends it.
struct ReaderLimitCase {
  std::string label;
  std::function<std::string()> payload;
  // An empty answer means the save must succeed and load_config must return the sent value.
  std::string answer;  // empty: saved and read back the same
};

std::string config_payload(const json& config) {
  return json{{"config", config}}.dump();
}

std::vector<ReaderLimitCase> reader_limit_cases() {
  // 16u << 20 is 16777216, the byte limit named in the refusal.
  constexpr std::size_t kFileBytes = 16u << 20;
  const std::string refused = "La configuración no se guardó porque no se podría volver a leer: ";
  // A string of n characters is saved as n plus 2 bytes with its quotes, so kFileBytes - 2
  // characters fill the file exactly and one more goes past it.
  const auto text = [](std::size_t size) {
    return [size] { return config_payload(std::string(size, 'a')); };
  };
  const auto zeros = [](std::size_t count) {
    // The array is counted as a value too: 199999 zeros make 200000 values, which is allowed, and
    // 200000 zeros make 200001.
    return [count] { return config_payload(json::array_t(count, json(0))); };
  };
  const auto depth = [](int levels) {
    // The wrapping config object adds a level: depth(63) nests 63 arrays, the inner object and the
    // payload, 65 in all, while depth(64) makes 66 and is refused while its argument is read.
    return [levels] { return config_payload(nested(levels, json::object())); };
  };
  const auto literal = [](std::string payload) { return [payload] { return payload; }; };
  return {
      {"a text that fills the file", text(kFileBytes - 2), ""},
      {"a text one byte past the file", text(kFileBytes - 1), refused + "pasa de 16777216 bytes."},
      {"an indentation that takes the file past its size",
       [] {
         json many_lines = json::array();
         // Compact, these 190000 strings of 40 characters take about 8.2 million bytes. Indented
         // at depth 31, each line needs 62 spaces, 42 quoted characters, a comma and a newline,
         // about 20 million bytes in all, past the limit.
         for (int i = 0; i < 190'000; ++i) many_lines.push_back(std::string(40, 'x'));
         return config_payload(nested(30, many_lines));
       },
       refused + "pasa de 16777216 bytes."},
      {"as many values as the file may hold", zeros(199'999), ""},
      {"one value more", zeros(200'000), refused + "tiene más de 200000 valores."},
      {"members and their keys past the count",
       [] {
         json many_members = json::object();
         // Keys count as values: 100000 keys, 100000 values and the object make 200001.
         for (int i = 0; i < 100'000; ++i) many_members[std::to_string(i)] = i;
         return config_payload(many_members);
       },
       refused + "tiene más de 200000 valores."},
      {"as deep as the file may nest", depth(63), ""},
      {"one level deeper", depth(64),
       "invalid args `config` for command `save_config`: anida más de 65 niveles"},
      {"a number past a double", literal(R"({"config":{"live":{"interval_ms":1e400}}})"),
       "invalid args `config` for command `save_config`: no es JSON válido"},
      {"a number past 64 bits and back",
       literal(R"({"config":{"n":[18446744073709551616,-1e308]}})"), ""},
  };
}

// A settings document the next start could not read back is refused and config.json stays as it
// was; one just inside every limit is saved and read back the same. The documents run to 16 MiB:
// each case is a test of its own so that they run at once.
class SaveConfigAtTheReadersLimits : public ::testing::TestWithParam<std::size_t> {};

// A known config is saved first, so a refused save can be checked against it. The file, the live
// printer, the log, load_config and the absence of config.tmp must all be unchanged.
TEST_P(SaveConfigAtTheReadersLimits, WhatTheReaderWouldRefuseIsNotSavedAndTheFileStays) {
  const std::vector<ReaderLimitCase> cases = reader_limit_cases();
  ASSERT_LT(GetParam(), cases.size());
  const ReaderLimitCase& c = cases[GetParam()];
  SCOPED_TRACE(c.label);
  const std::string payload = c.payload();
  CommandWorld w;
  const auto path = w.data_dir / "config.json";
  ASSERT_EQ(w.answer_of("save_config", json{{"config", settings("Caja")}}.dump())->json(), nullptr);
  const std::string before = read_file(path);
  const std::size_t lines = w.log_texts().size();
  auto answer = w.answer_of("save_config", payload);
  if (c.answer.empty()) {
    ASSERT_TRUE(answer->ok) << answer->text;
    const json sent = json::parse(payload)["config"];
    EXPECT_EQ(json::parse(w.answer_of("load_config")->text), sent);
    return;
  }
  EXPECT_EQ(answer->failure(), c.answer);
  const std::string after = read_file(path);
  EXPECT_TRUE(after == before) << "config.json changed, now " << after.size() << " bytes";
  EXPECT_FALSE(std::filesystem::exists(w.data_dir / "config.tmp"));
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.config.printer; }), "Caja");
  const auto texts = w.log_texts();
  EXPECT_EQ(std::ranges::count(texts.begin() + lines, texts.end(), "INFO Configuración guardada"),
            0);
  EXPECT_EQ(json::parse(w.answer_of("load_config")->text), settings("Caja"));
}

// Building the cases only makes lambdas, so the 16 MiB documents exist only inside the test that
// sends one.
INSTANTIATE_TEST_SUITE_P(Cases, SaveConfigAtTheReadersLimits,
                         ::testing::Range<std::size_t>(0, reader_limit_cases().size()));

// A random JSON value of the settings document's kinds, with the names the program reads among
// its keys so that the settings themselves vary too.
class RandomDocument {
 public:
  explicit RandomDocument(std::uint32_t seed) : random_(seed) {}

  json value(int depth) {
    // From depth 6 on, only choices 0 to 5 are possible, so no arrays or objects are made there
    // and nesting stays bounded.
    switch (pick(depth > 5 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 1;
      case 2:
        return text();
      case 3:
        return integer();
      case 4:
        // Unsigned values within 1000 of the 64-bit maximum, beyond any signed integer.
        return std::numeric_limits<std::uint64_t>::max() - pick(1000);
      case 5:
        return real();
      case 6: {
        json a = json::array();
        for (int i = pick(6); i > 0; --i) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        json o = json::object();
        // Repeated keys overwrite each other, so an object can have fewer members than were drawn.
        for (int i = pick(6); i > 0; --i) o[key()] = value(depth + 1);
        return o;
      }
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string key() {
    static const char* const kNames[] = {"program",     "value",    "method",        "key",
                                         "printer",     "label",    "ready",         "live",
                                         "interval_ms", "clear_ms", "paid_on_clear", "layout",
                                         "learned",     "qty_kw",   "keepalive_ms",  "title"};
    // One key in three is random text; the rest are names the settings reader looks for.
    return pick(3) == 0 ? text() : kNames[pick(std::size(kNames))];
  }

  std::string text() {
    // The fragments mix multibyte UTF-8, quotes, backslashes, control characters and U+2028, to
    // test escaping on both writing and reading.
    static const char* const kFragments[] = {"a",    "Ñ", "é",    "€",  "𝄞",     "\"",
                                             "\\",   "/", "\n",   "\t", "\x01",  "\x1f",
                                             "\x7f", " ", "caja", "0",  "\u2028"};
    std::string out;
    for (int i = pick(8); i > 0; --i) out += kFragments[pick(std::size(kFragments))];
    return out;
  }

  json integer() {
    switch (pick(3)) {
      case 0:
        // Three ranges: just above the 64-bit minimum, small values from -1000 to 1000, and the
        // whole signed range.
        return std::numeric_limits<std::int64_t>::min() + pick(1000);
      case 1:
        return std::int64_t{pick(2001) - 1000};
      default:
        return std::uniform_int_distribution<std::int64_t>()(random_);
    }
  }

  json real() {
    for (;;) {
      // Random 64 bits as a double, drawn again on NaN or infinity, which JSON cannot hold. One
      // draw in four is replaced by a half step from -7.25 (0.5*0-7.25) to 42.25 (0.5*99-7.25).
      const double d =
          std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>()(random_));
      if (std::isfinite(d)) return pick(4) == 0 ? 0.5 * pick(100) - 7.25 : d;
    }
  }

  std::mt19937 random_;
};

TEST(SaveConfig, EverySavedDocumentIsReadBackTheSame) {
  CommandWorld w;
  // A fixed seed makes the 400 documents the same on every run.
  RandomDocument random(20260115);
  for (int i = 0; i < 400; ++i) {
    const json config = random.value(0);
    SCOPED_TRACE(config.dump());
    auto saved = w.answer_of("save_config", json{{"config", config}}.dump());
    ASSERT_TRUE(saved->ok) << saved->text;
    EXPECT_EQ(json::parse(w.answer_of("load_config")->text), config);
    // The engine took the settings the next start reads from the file.
    const AppConfig next_start = load_app_config(w.data_dir / "config.json");
    const AppConfig now = w.with_state([](LiveState& s) { return s.config; });
    EXPECT_EQ(now.program, next_start.program);
    EXPECT_EQ(now.method, next_start.method);
    EXPECT_EQ(now.printer, next_start.printer);
    EXPECT_EQ(now.ready, next_start.ready);
    EXPECT_EQ(now.live, next_start.live);
    EXPECT_EQ(now.layout.has_value(), next_start.layout.has_value());
  }
}

}  // namespace
}  // namespace mercavo
