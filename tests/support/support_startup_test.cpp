/*
 * Checks what open_support_store does with the data folder as it starts: it makes the logs folder,
 * writes the start line, creates or keeps the install identifier, loads incidents, removes
 * temporaries left by interrupted saves and deletes old daily logs. Many cases feed damaged,
 * oversized or odd files and expect startup to finish with a usable store and leave the bad file
 * in place. The last tests cover the log cutoff name and build_config_summary, which turns a
 * configuration document into five fixed text entries.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_files.hpp"
#include "support/incidents.hpp"
#include "support/support_thread.hpp"
#include "support_fixture.hpp"

namespace mercavo {
namespace {

using testing::SupportWorld;

// Accepts only lowercase hex with dashes at positions 8, 13, 18 and 23, a version digit of 4 at
// position 14, and a variant digit of 8, 9, a or b at position 19.
bool is_v4_uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(SupportStartup, MakesLogsFolderAndWritesTheStartLine) {
  SupportWorld w;
  auto state = open_support_store(w.folder.path(), w.services());
  EXPECT_TRUE(std::filesystem::is_directory(w.folder / "logs"));
  EXPECT_EQ(w.read("logs/connector-2026-01-15.log"),
            "12:00:00 INFO  Connector 0.1.0 iniciado · Debian GNU/Linux 12 (build 0)\n");
  // wake is set so the thread's first pass runs without waiting; nothing has been sent or
  // configured yet.
  EXPECT_TRUE(state->wake);
  EXPECT_FALSE(state->last_heartbeat_ms.has_value());
  EXPECT_TRUE(state->config_summary.empty());
}

TEST(SupportStartup, MakesAVersionFourInstallId) {
  SupportWorld w;
  auto state = open_support_store(w.folder.path(), w.services());
  EXPECT_TRUE(is_v4_uuid(state->install_id)) << state->install_id;
  // The file holds the identifier alone, with no trailing newline.
  EXPECT_EQ(w.read("install-id"), state->install_id);
  // Real random bytes give a valid and fresh identifier too.
  SupportServices real = w.services();
  real.random = &platform::system_random();
  const std::string a = make_install_id(real), b = make_install_id(real);
  EXPECT_TRUE(is_v4_uuid(a)) << a;
  EXPECT_NE(a, b);
  // Every byte 0xff still gives the version and variant digits.
  platform::FakeRandom ones({std::byte{0xff}});
  real.random = &ones;
  // The version and variant bits are forced over the random bytes: 0xff masked and set gives 4 at
  // position 14 and 0xbf, digit b, at position 19.
  EXPECT_EQ(make_install_id(real), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(SupportStartup, InstallIdKeptOnlyWhenThirtySixBytes) {
  const std::string id36 = "0123abcd-0000-4000-8000-0123456789ab";
  // The rule shown: after trimming white space, exactly 36 bytes are kept as they are, whatever
  // the characters. A kept file is not rewritten, while 35, 37 or zero bytes get a fresh
  // identifier saved over them.
  const std::pair<std::string, bool> cases[] = {
      {id36, true},
      {id36 + "\n", true},
      {"  " + id36 + "\r\n", true},
      {"\xC2\xA0" + id36, true},  // no-break space is white space
      {std::string(36, '?'), true},
      {id36.substr(1), false},
      {id36 + "x", false},
      {"", false},
  };
  for (const auto& [contents, kept] : cases) {
    SupportWorld w;
    w.write("install-id", contents);
    auto state = open_support_store(w.folder.path(), w.services());
    if (kept) {
      EXPECT_EQ(state->install_id.size(), 36u);
      EXPECT_EQ(w.read("install-id"), contents) << "not rewritten";
    } else {
      EXPECT_TRUE(is_v4_uuid(state->install_id)) << contents;
      EXPECT_EQ(w.read("install-id"), state->install_id);
    }
  }
}

TEST(SupportStartup, UnwritableFolderStillStarts) {
  SupportWorld w;
  platform::FakeFiles files;
  // Folder creation for logs and the atomic replace of the identifier file both fail as a
  // read-only disk would.
  for (auto op : {platform::FakeFiles::Op::create_directories, platform::FakeFiles::Op::replace}) {
    files.fail_on(op, op == platform::FakeFiles::Op::replace ? "/ro/install-id" : "/ro/logs",
                  "Read-only file system (os error 30)");
  }
  SupportServices s = w.services();
  s.files = &files;
  auto state = open_support_store("/ro", s);
  EXPECT_EQ(state->install_id.size(), 36u);
  // The start line still reaches the tail even though no log file can be made.
  EXPECT_EQ(log_tail(*state).size(), 1u);
}

TEST(SupportStartup, IncidentsFileThatIsAFolderStillStarts) {
  SupportWorld w;
  std::filesystem::create_directories(w.folder / "incidents.json" / "dentro");
  auto state = open_support_store(w.folder.path(), w.services());
  // Reading a folder as the incidents file gives an empty list, and the folder itself is not
  // removed.
  EXPECT_TRUE(list_incidents(*state).empty());
  EXPECT_TRUE(std::filesystem::is_directory(w.folder / "incidents.json" / "dentro"));
  EXPECT_EQ(log_tail(*state).size(), 1u);
}

TEST(SupportStartup, DamagedDataFolderStillStarts) {
  // Each file the store reads or writes at start stands where a folder or a file of the other
  // kind is expected, or holds bytes no reader wants.
  SupportWorld w;
  std::filesystem::create_directories(w.folder / "install-id" / "x");
  w.write("logs", "no soy una carpeta");
  // Invalid bytes followed by 5000 opening brackets, so a parser would have to survive deep
  // nesting as well as bad input.
  w.write("incidents.json", std::string("[\xff\x00{") + std::string(5000, '['));
  std::filesystem::create_directories(w.folder / "captures" / ".mercavo-1-2.tmp");
  auto state = open_support_store(w.folder.path(), w.services());
  EXPECT_EQ(state->install_id.size(), 36u);
  EXPECT_TRUE(list_incidents(*state).empty());
  EXPECT_EQ(log_tail(*state).size(), 1u);
  // The file named like the logs folder keeps its contents, so the store neither writes over it
  // nor replaces it.
  EXPECT_EQ(w.read("logs"), "no soy una carpeta");
  EXPECT_TRUE(std::filesystem::is_directory(w.folder / "install-id" / "x"));
}

TEST(SupportStartup, PipesWhereFilesShouldBeDoNotHoldTheStart) {
  SupportWorld w;
  for (const char* name : {"incidents.json", "install-id"}) {
    // Opening a pipe for reading waits for a writer, so the test returns only if startup does not
    // open these that way.
    ASSERT_EQ(::mkfifo((w.folder / name).c_str(), 0600), 0) << name;
  }
  auto state = open_support_store(w.folder.path(), w.services());
  EXPECT_TRUE(list_incidents(*state).empty());
  EXPECT_EQ(state->install_id.size(), 36u);
}

TEST(SupportStartup, RemovesTheTemporariesOfSavesCutShortByACrash) {
  SupportWorld w;
  // A save that a crash cut short, in the data folder and in its captures folder.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // The temporary name carries the process number and a sequence number.
  const std::string stale = fmt::format(".mercavo-{}-0.tmp", ended);
  w.write(stale, "[");
  w.write(std::filesystem::path("captures") / stale, "PNG");
  w.write("captures/notas.txt", "del usuario");
  auto state = open_support_store(w.folder.path(), w.services());
  EXPECT_FALSE(std::filesystem::exists(w.folder / stale));
  EXPECT_FALSE(std::filesystem::exists(w.folder / "captures" / stale));
  // Files in captures that do not match the temporary name pattern are left untouched.
  EXPECT_EQ(w.read("captures/notas.txt"), "del usuario");
}

// Each parameter is the incidents file text and how many incidents the store should load from it.
class IncidentsAtStart : public ::testing::TestWithParam<std::pair<std::string, std::size_t>> {};

TEST_P(IncidentsAtStart, LoadsOrStartsEmptyLeavingTheFile) {
  SupportWorld w;
  w.write("incidents.json", GetParam().first);
  auto state = open_support_store(w.folder.path(), w.services());
  EXPECT_EQ(list_incidents(*state).size(), GetParam().second);
  // The file is never rewritten at load, whether it parsed or not.
  EXPECT_EQ(w.read("incidents.json"), GetParam().first);
}

// An incident object left open without its sent field, so each case closes it with its own ending.
constexpr const char* kOne =
    R"({"folio":"R-AAAA","code":"C","title":"t","human":"h","reason":"r","context":{},)"
    R"("log":[],"count":1,"first_at":"a","last_at":"b")";

INSTANTIATE_TEST_SUITE_P(
    Files, IncidentsAtStart,
    ::testing::Values(std::pair<std::string, std::size_t>{"[]", 0},
                      std::pair<std::string, std::size_t>{fmt::format("[{}}}]", kOne), 0},
                      std::pair<std::string, std::size_t>{
                          fmt::format("[{0},\"sent\":true}},{0},\"sent\":false,\"x\":1}}]", kOne),
                          2},
                      std::pair<std::string, std::size_t>{"[{\"folio\":", 0},
                      std::pair<std::string, std::size_t>{"\xff\xfe", 0},
                      std::pair<std::string, std::size_t>{"{}", 0}));

TEST(SupportStartup, IncidentsFileLargerThanTheCapIsLeftAloneUnread) {
  // Well-formed but far beyond anything the program writes: it counts as unreadable.
  SupportWorld w;
  const std::string big_reason(100'000, 'r');
  std::string many = "[";
  // 90 incidents with 100000-byte reasons make a file of about nine megabytes.
  for (int i = 0; i < 90; ++i) {
    many += fmt::format(
        "{}{{\"folio\":\"R-AAAA\",\"code\":\"C\",\"title\":\"t\",\"human\":\"h\","
        "\"reason\":\"{}\",\"context\":{{}},\"log\":[],\"count\":1,"
        "\"first_at\":\"a\",\"last_at\":\"b\",\"sent\":false}}",
        i ? "," : "", big_reason);
  }
  many += "]";
  ASSERT_GT(many.size(), kMaxIncidentsFileBytes);
  // The text parses on its own, so only the size cap keeps startup from loading it.
  ASSERT_TRUE(read_incidents_text(many).has_value());
  w.write("incidents.json", many);
  auto state = open_support_store(w.folder.path(), w.services());
  EXPECT_TRUE(list_incidents(*state).empty());
  EXPECT_EQ(w.read("incidents.json"), many);
}

TEST(SupportStartup, LoadedIncidentsKeepFileOrderAndFlags) {
  SupportWorld w;
  std::string many = "[";
  for (int i = 0; i < 105; ++i) {
    // Alternate incidents are marked sent: even indexes false, odd true.
    many += fmt::format("{}{},\"sent\":{}}}", i ? "," : "", kOne, i % 2 ? "true" : "false");
  }
  w.write("incidents.json", many + "]");
  auto state = open_support_store(w.folder.path(), w.services());
  auto list = list_incidents(*state);
  ASSERT_EQ(list.size(), 105u);  // not trimmed at load
  EXPECT_FALSE(list[0].sent);
  EXPECT_TRUE(list[1].sent);
  // open() holds for an incident with no resolved time.
  EXPECT_TRUE(list[0].open());
}

TEST(SupportStartup, DeletesDailyLogsOlderThanSevenDays) {
  SupportWorld w;  // the 15th
  const std::pair<std::string, bool> files[] = {
      {"connector-2026-01-15.log", true},  {"connector-2026-01-08.log", true},
      {"connector-2026-01-07.log", false}, {"connector-2025-12-31.log", false},
      {"connector-abc.log", true},         {"connector-", false},
      {"connector-2026-01-07", false},     {"Connector-2026-01-01.log", true},
      {"CONNECTOR-2026-01-01.log", true},  {"connector", true},
      {"otro-2020-01-01.log", true},       {"connector-2026-01-08.log.1", true},
  };
  for (const auto& [name, kept] : files) w.write(std::filesystem::path("logs") / name, "x");
  // A folder matching the pattern is not a file and stays.
  std::filesystem::create_directories(w.folder / "logs" / "connector-2000-01-01.d");
  auto state = open_support_store(w.folder.path(), w.services());
  for (const auto& [name, kept] : files) {
    EXPECT_EQ(std::filesystem::exists(w.folder / "logs" / name), kept) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(w.folder / "logs" / "connector-2000-01-01.d"));
  // The cutoff is the file name for the day seven days before today, which is itself kept.
  EXPECT_EQ(log_cutoff_name(w.clock), "connector-2026-01-08.log");
}

TEST(SupportStartup, CutoffFollowsTheLocalDate) {
  SupportWorld w;
  // Minus thirteen hours puts 12:00 UTC at 23:00 the previous local day, so the cutoff moves back
  // a day too.
  w.clock.set_utc_offset_minutes(-13 * 60);  // 23:00 on the 14th locally
  EXPECT_EQ(log_cutoff_name(w.clock), "connector-2026-01-07.log");
}

using nlohmann::json;

TEST(ConfigSummary, AlwaysFiveKeys) {
  const json doc = json::parse(R"({
    "program": {"value": "sicar", "label": "SICAR"},
    "method": {"key": "ocr", "title": "Lectura de pantalla"},
    "printer": {"value": "EPSON", "label": "EPSON TM-T20"},
    "ready": true,
    "layout": {"name": "x", "learned": null, "a": 0.5, "B": [1, 2.0]}
  })");
  // Program and printer take their label, method its title, ready becomes true or false, and
  // layout is compact JSON with keys sorted byte-wise, so the upper-case key comes first and 2.0
  // keeps its decimal.
  EXPECT_EQ(build_config_summary(doc),
            (ConfigSummary{{"layout", R"({"B":[1,2.0],"a":0.5,"learned":null,"name":"x"})"},
                           {"method", "Lectura de pantalla"},
                           {"printer", "EPSON TM-T20"},
                           {"program", "SICAR"},
                           {"ready", "true"}}));
  const ConfigSummary empty{
      {"layout", ""}, {"method", ""}, {"printer", ""}, {"program", ""}, {"ready", "false"}};
  EXPECT_EQ(build_config_summary(json::object()), empty);
  EXPECT_EQ(build_config_summary(json::parse("[1]")), empty);
  // A value of the wrong type gives an empty text, or false for ready, even a string spelling
  // true.
  EXPECT_EQ(
      build_config_summary(json::parse(
          R"({"ready":"true","program":"SICAR","printer":null,"method":{"title":3},"layout":[1]})")),
      empty);
  EXPECT_EQ(build_config_summary(json::parse(R"({"layout":"texto"})")).at("layout"), "");
}

TEST(ConfigSummary, LayoutUpTo5500Bytes) {
  auto layout_of_size = [](std::size_t n) {
    json doc;
    // The compact wrapper adds 11 bytes, so a name of n minus 11 bytes gives exactly n bytes of
    // layout text.
    doc["layout"]["name"] = std::string(n - 11, 'x');  // {"name":"..."}
    return build_config_summary(doc).at("layout");
  };
  EXPECT_EQ(layout_of_size(5500).size(), 5500u);
  EXPECT_EQ(layout_of_size(5501), "");
  // 3000 nested arrays make compact text well over the limit, and the result is empty rather than
  // a failure.
  json deep = json::parse(std::string(3000, '[') + std::string(3000, ']'));
  json doc;
  doc["layout"]["deep"] = deep;
  EXPECT_EQ(build_config_summary(doc).at("layout"), "");
}

}  // namespace
}  // namespace mercavo
