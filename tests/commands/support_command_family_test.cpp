// The support commands through the dispatcher, on a real support store in a temporary folder.

#include <gtest/gtest.h>

#include "command_world.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;

// Builds a support_fail payload. The context is parsed from text, so it arrives as a JSON object
// rather than a string, and "human" is always "Haz esto.". The defaults make each call differ only
// in the code unless a test passes more.
std::string fail_payload(const std::string& code, const std::string& title = "Título",
                         const std::string& reason = "motivo",
                         const std::string& context = R"({"Hilo":"ui"})") {
  return json({{"code", code},
               {"title", title},
               {"human", "Haz esto."},
               {"reason", reason},
               {"context", json::parse(context)}})
      .dump();
}

TEST(SupportCommands, LogKeepsWarnAndErrorAndWritesTheRestAsInfo) {
  CommandWorld w;
  // Only the exact spellings "WARN" and "ERROR" keep their level; "warn", "Error" and "" all
  // become INFO, so the match is case-sensitive. The newline in the text comes back as a space:
  // "línea\ncon salto warn" is logged as "línea con salto warn".
  const std::pair<const char*, const char*> cases[] = {
      {"warn", "INFO"}, {"ERROR", "ERROR"}, {"WARN", "WARN"}, {"Error", "INFO"}, {"", "INFO"}};
  for (const auto& [level, kept] : cases) {
    const json payload = {{"level", level}, {"text", std::string("línea\ncon salto ") + level}};
    EXPECT_EQ(w.answer_of("support_log", payload.dump())->json(), nullptr);
    EXPECT_EQ(w.log_texts().back(), std::string(kept) + " línea con salto " + level);
  }
  const auto file = w.log_file_lines();
  ASSERT_FALSE(file.empty());
  // The file's last line comes from the "" case, with its trailing space kept. In the file there
  // are two spaces after INFO, where log_texts shows one.
  EXPECT_EQ(file.back(), "INFO  línea con salto ");
}

TEST(SupportCommands, FailFilesAndAnswersTheIncidentInItsOwnOrder) {
  CommandWorld w;
  auto answer = w.answer_of("support_fail", fail_payload("TABLET_SIN_RED"));
  ASSERT_TRUE(answer->wait());
  const std::string text = answer->text;
  // A record written straight to text: its twelve members in their declared order.
  const std::vector<std::string> keys = {"folio",    "code",    "title",       "human",
                                         "reason",   "context", "log",         "count",
                                         "first_at", "last_at", "resolved_at", "sent"};
  // Each search starts where the previous key was found, so a key that comes out of order is not
  // found and the assert fails.
  std::size_t at = 0;
  for (const std::string& key : keys) {
    const std::size_t found = text.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key << " in " << text;
    at = found;
  }
  EXPECT_TRUE(text.starts_with("{\"folio\":\"R-")) << text;
  const json incident = answer->json();
  EXPECT_EQ(incident["code"], "TABLET_SIN_RED");
  EXPECT_EQ(incident["count"], 1);
  EXPECT_EQ(incident["context"]["Hilo"], "ui");
  // Only "Hilo" was sent. "Equipo" and "Connector" are added to the context when the incident is
  // filed.
  EXPECT_EQ(incident["context"]["Equipo"], "CAJA-1");
  EXPECT_TRUE(incident["context"].contains("Connector"));
  EXPECT_EQ(incident["resolved_at"], nullptr);
  EXPECT_EQ(w.log_texts().back(), "ERROR TABLET_SIN_RED: motivo");

  // The same code again, unresolved: the same folio, counted twice.
  const json again = w.answer_of("support_fail", fail_payload("TABLET_SIN_RED"))->json();
  EXPECT_EQ(again["folio"], incident["folio"]);
  EXPECT_EQ(again["count"], 2);
}

TEST(SupportCommands, CodesTitlesAndReasons) {
  CommandWorld w;
  struct Case {
    std::string code;
    bool files;
  };
  // A 60-character code files and a 61-character one is refused. The empty, lowercase and
  // non-ASCII codes are refused too, while digits and underscores pass.
  const Case codes[] = {{std::string(60, 'A'), true},
                        {std::string(61, 'A'), false},
                        {"", false},
                        {"PRINTER_failed", false},
                        {"ÑANDU", false},
                        {"X_9", true}};
  for (const Case& c : codes) {
    const std::size_t before = w.incidents().size();
    auto answer = w.answer_of("support_fail", fail_payload(c.code));
    if (c.files) {
      EXPECT_EQ(answer->json()["code"], c.code);
      EXPECT_EQ(w.incidents().size(), before + 1);
    } else {
      EXPECT_EQ(answer->failure(), "Código inválido") << c.code;
      EXPECT_EQ(w.incidents().size(), before) << c.code;
    }
  }
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "é";
  // Each call uses its own code (T1, T2, T3), so each files a new incident instead of counting
  // onto the last. Two hundred 'é' (400 bytes in UTF-8) come back whole, and the extra "abc" is
  // cut off.
  EXPECT_EQ(w.answer_of("support_fail", fail_payload("T1", accented))->json()["title"], accented);
  EXPECT_EQ(w.answer_of("support_fail", fail_payload("T2", accented + "abc"))->json()["title"],
            accented);
  const std::string reason(4100, 'r');
  // A 4100-character reason is cut to its first 4000.
  EXPECT_EQ(w.answer_of("support_fail", fail_payload("T3", "t", reason))->json()["reason"],
            std::string(4000, 'r'));
}

TEST(SupportCommands, ResolveAndTheListNewestFirst) {
  CommandWorld w;
  // An empty store lists as an empty array, not null.
  EXPECT_EQ(w.answer_of("support_incidents")->json(), json::array());
  w.answer_of("support_fail", fail_payload("PRIMERO"));
  w.answer_of("support_fail", fail_payload("SEGUNDO"));
  json list = w.answer_of("support_incidents")->json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["code"], "SEGUNDO");
  EXPECT_EQ(list[1]["code"], "PRIMERO");

  EXPECT_EQ(w.answer_of("support_resolve", R"({"code":"PRIMERO"})")->json(), nullptr);
  EXPECT_EQ(w.log_texts().back(), "INFO PRIMERO: se recuperó");
  // A code without open incidents changes nothing and logs nothing.
  const std::size_t lines = w.log_texts().size();
  // The code is not checked here: a code with a space is accepted and still answers null.
  EXPECT_EQ(w.answer_of("support_resolve", R"({"code":"NADA abierto"})")->json(), nullptr);
  EXPECT_EQ(w.log_texts().size(), lines);
  list = w.answer_of("support_incidents")->json();
  // Resolving leaves the order as it was: PRIMERO is still second, now carrying a resolved_at.
  EXPECT_NE(list[1]["resolved_at"], nullptr);
  EXPECT_EQ(list[0]["resolved_at"], nullptr);
}

TEST(SupportCommands, InfoIsBuiltInKeyOrder) {
  CommandWorld w;
  auto answer = w.answer_of("support_info");
  const std::string install = w.support->install_id.substr(0, 8);
  // nlohmann::json sorts object keys, so the expected text reads install, logs, server.
  EXPECT_EQ(answer->text, json({{"install", install},
                                {"logs", (w.data_dir / "logs").string()},
                                {"server", w.server.base_url()}})
                              .dump());
  // Checks that the id was long enough: substr on a shorter id would give fewer than 8 characters.
  EXPECT_EQ(install.size(), 8u);
}

}  // namespace
}  // namespace mercavo
