/*
 * Tests incident records in three ways: their JSON text, the reader that turns incidents file text
 * back into records or fails with a message, and the store that files, merges, resolves and saves
 * incidents. Writer tests compare whole strings. Reader tests feed valid, damaged and oversized
 * texts and check only the start of each error message. Store tests run on a SupportWorld with a
 * fake clock, environment, random source and files. They read the saved incidents.json back
 * through saved() to check that the file matches the in-memory list.
 */
#include "support/incidents.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/fake/fake_files.hpp"
#include "support_fixture.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using testing::SupportWorld;

// Builds a record that puts quotes and a newline in reason, non-ASCII text in title and human,
// context keys out of order and a timestamp with milliseconds, so every writer and reader test
// meets those cases.
Incident sample_incident() {
  Incident i;
  i.folio = "R-AB2C";
  i.code = "PRINTER_TEST_FAILED";
  i.title = "La impresora no imprimió";
  i.human = "Revisa que esté encendida.";
  i.reason = "tiempo \"agotado\"\n";
  // The compact form below lists these keys as "Connector", "Equipo", "Hilo", "abc", so the map is
  // ordered by byte value, with upper case letters before lower case ones.
  i.context = {
      {"Hilo", "impresora"}, {"Equipo", "CAJA-1"}, {"Connector", "0.1.0 · X"}, {"abc", "1"}};
  i.log = {{"09:05:03", "INFO", "uno"}, {"09:05:04", "ERROR", "dos"}};
  i.count = 3;
  i.first_at = "2026-01-15T09:05:03.250-06:00";
  i.last_at = "2026-01-15T09:06:00-06:00";
  return i;
}

// The expected text fixes the field order, and shows that an unset resolved_at is written as null
// and an unset sent as false.
TEST(IncidentJson, CompactFormInFieldOrder) {
  JsonWriter w(JsonStyle::Compact);
  write_incident_json(w, sample_incident());
  EXPECT_EQ(w.text(),
            R"({"folio":"R-AB2C","code":"PRINTER_TEST_FAILED","title":"La impresora no imprimió",)"
            R"("human":"Revisa que esté encendida.","reason":"tiempo \"agotado\"\n",)"
            R"("context":{"Connector":"0.1.0 · X","Equipo":"CAJA-1","Hilo":"impresora","abc":"1"},)"
            R"("log":[{"at":"09:05:03","level":"INFO","text":"uno"},)"
            R"({"at":"09:05:04","level":"ERROR","text":"dos"}],"count":3,)"
            R"("first_at":"2026-01-15T09:05:03.250-06:00","last_at":"2026-01-15T09:06:00-06:00",)"
            R"("resolved_at":null,"sent":false})");
}

// An empty context and log still appear as {} and []. The pretty style indents two spaces per
// level and writes ": " after each key.
TEST(IncidentJson, EmptyContextAndLogAndPrettyFile) {
  Incident i = sample_incident();
  i.context.clear();
  i.log.clear();
  i.resolved_at = "2026-01-15T10:00:00-06:00";
  i.sent = true;
  EXPECT_EQ(incidents_json({i}, JsonStyle::Pretty),
            "[\n  {\n    \"folio\": \"R-AB2C\",\n    \"code\": \"PRINTER_TEST_FAILED\",\n"
            "    \"title\": \"La impresora no imprimió\",\n"
            "    \"human\": \"Revisa que esté encendida.\",\n"
            "    \"reason\": \"tiempo \\\"agotado\\\"\\n\",\n    \"context\": {},\n"
            "    \"log\": [],\n    \"count\": 3,\n"
            "    \"first_at\": \"2026-01-15T09:05:03.250-06:00\",\n"
            "    \"last_at\": \"2026-01-15T09:06:00-06:00\",\n"
            "    \"resolved_at\": \"2026-01-15T10:00:00-06:00\",\n    \"sent\": true\n  }\n]");
  // An empty list in pretty style is written as "[]", with no newline inside.
  EXPECT_EQ(incidents_json({}, JsonStyle::Pretty), "[]");
}

TEST(IncidentJson, ValueForms) {
  // "B" comes before "b" because the keys are ordered by byte value.
  EXPECT_EQ(string_map_to_json({{"b", "2"}, {"B", "1"}}).to_compact(), R"({"B":"1","b":"2"})");
  EXPECT_EQ(log_line_to_json({"09:00:00", "WARN", "x"}).to_compact(),
            R"({"at":"09:00:00","level":"WARN","text":"x"})");
}

// Both styles must read back to records equal to the ones written, for an open incident and a
// resolved one.
TEST(IncidentReading, ReadsBackWhatIsWritten) {
  Incident open = sample_incident();
  Incident closed = sample_incident();
  closed.folio = "R-ZZZZ";
  closed.resolved_at = "2026-01-15T10:00:00-06:00";
  closed.sent = true;
  for (JsonStyle style : {JsonStyle::Pretty, JsonStyle::Compact}) {
    auto back = read_incidents_text(incidents_json({open, closed}, style));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, (std::vector<Incident>{open, closed}));
  }
}

struct ReadCase {
  std::string name;
  std::string text;
  // The expected start of the reader's message. When it is empty, the text must read without
  // error.
  std::optional<std::string> error;  // none: reads
};

std::string repeated_text(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Every field except resolved_at and sent, in writer order. record() appends extra text inside the
// same object, so cases can add, repeat or leave out fields.
constexpr const char* kRecordHead =
    R"("folio":"R-AAAA","code":"C","title":"t","human":"h","reason":"r","context":{},)"
    R"("log":[],"count":1,"first_at":"a","last_at":"b")";

// The doubled braces are literal braces in fmt, so record(",x") gives "[{" + head + ",x}]", an
// array holding one incident.
std::string record(std::string_view extra) {
  return fmt::format("[{{{}{}}}]", kRecordHead, extra);
}

class IncidentFile : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IncidentFile, ReadsOrFailsWithTheReadersText) {
  auto got = read_incidents_text(GetParam().text);
  if (!GetParam().error) {
    EXPECT_TRUE(got.has_value()) << got.error();
  } else {
    ASSERT_FALSE(got.has_value());
    // Only the prefix is compared, so a case can name the start of a message whose tail adds
    // detail.
    EXPECT_EQ(got.error().substr(0, GetParam().error->size()), *GetParam().error);
  }
}

// A record may be an object or a positional array of exactly 12 values. A missing resolved_at
// counts as open, but a missing sent is an error. Unknown keys are skipped even when repeated,
// while a repeated known key is refused. Bad syntax, empty text, invalid UTF-8 and trailing text
// all give "el texto no es JSON". The three Stops cases put unbalanced brackets after the first
// wrong element. They expect that element's type or value message, so reading must halt there
// instead of checking the whole text as JSON first.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncidentFile,
    ::testing::Values(
        ReadCase{"EmptyArray", " \n[]\t", std::nullopt},
        ReadCase{"Complete", record(R"(,"resolved_at":null,"sent":true)"), std::nullopt},
        ReadCase{"NoResolvedAtIsOpen", record(R"(,"sent":false)"), std::nullopt},
        ReadCase{"ExtraKeySkipped", record(R"(,"sent":false,"extra":{"x":[1,{"y":null}]})"),
                 std::nullopt},
        ReadCase{"UnknownKeyTwiceIsFine", record(R"(,"sent":false,"x":1,"x":2)"), std::nullopt},
        ReadCase{"MissingSent", record(""), "missing field `sent`"},
        ReadCase{"DuplicateCode", record(R"(,"sent":false,"code":"D")"), "duplicate field `code`"},
        ReadCase{"CountTooBig", fmt::format("[{{{}}}]", R"("count":4294967296)"),
                 "invalid value: integer `4294967296`, expected u32"},
        ReadCase{"CountNegative", fmt::format("[{{{}}}]", R"("count":-1)"),
                 "invalid value: integer `-1`, expected u32"},
        ReadCase{"CountFloat", fmt::format("[{{{}}}]", R"("count":1.0)"), "invalid type: floating"},
        ReadCase{"SentNotBool", record(R"(,"sent":"true")"), "invalid type: string"},
        ReadCase{"ContextValueNotText", R"([{"context":{"a":1}}])",
                 "invalid type: integer `1`, expected a string"},
        ReadCase{"LogLineLacksText", R"([{"log":[{"at":"1","level":"INFO"}]}])",
                 "missing field `text`"},
        ReadCase{"LogLineDuplicate", R"([{"log":[{"at":"1","at":"2","level":"I","text":"t"}]}])",
                 "duplicate field `at`"},
        ReadCase{"LogLineShortArray", R"([{"log":[["1","INFO"]]}])",
                 "invalid length 2, expected struct LogLine with 3 elements"},
        ReadCase{"IncidentArrayForm",
                 R"([["R-A","C","t","h","r",{},[["1","INFO","x"]],2,"a","b",null,false]])",
                 std::nullopt},
        ReadCase{"IncidentShortArray", R"([["R-A","C"]])",
                 "invalid length 2, expected struct Incident with 12 elements"},
        ReadCase{"IncidentLongArray", R"([["R-A","C","t","h","r",{},[],2,"a","b",null,false,1]])",
                 "invalid length 13, expected fewer elements"},
        ReadCase{"NotAnArray", R"({"a":1})", "invalid type: map, expected a sequence"},
        ReadCase{"IncidentNotObject", "[1]", "invalid type: integer `1`, expected struct Incident"},
        ReadCase{"TrailingText", "[] x", "el texto no es JSON"},
        ReadCase{"Truncated", R"([{"folio":"R-)", "el texto no es JSON"},
        ReadCase{"Empty", "", "el texto no es JSON"},
        ReadCase{"NotUtf8", "[\"\xff\"]", "el texto no es JSON"},
        ReadCase{"TooDeep", std::string(100, '[') + std::string(100, ']'), "el texto anida"},
        // A wrong element ends the reading where it stands: what follows is never parsed.
        ReadCase{"WrongElementStopsTheReading", "[1," + std::string(1000, '{'),
                 "invalid type: integer `1`, expected struct Incident"},
        ReadCase{"WrongIncidentStopsTheReading", R"([{"count":-1}, )" + std::string(1000, '['),
                 "invalid value: integer `-1`"},
        ReadCase{"NotAnArrayStopsAtOnce", "{" + std::string(1000, '['),
                 "invalid type: map, expected a sequence"},
        ReadCase{"ElementOfTooManyValues", "[[" + repeated_text("[],", 30'000) + "[]]]",
                 "el texto tiene un elemento demasiado grande"},
        ReadCase{"TooManyIncidents", "[" + repeated_text("1,", 1'001) + "1]",
                 "invalid type: integer"}),
    [](const auto& p) { return p.param.name; });

// The whole file may hold at most 1000 incidents: 1000 read, and 1001 fail with a message naming
// the limit.
TEST(IncidentReading, MoreThanAThousandIncidentsAreRefused) {
  const std::string one = record(R"(,"sent":false)");
  // Drops the outer "[" and "]" of record(), leaving just the object, so copies can be joined with
  // commas into one array.
  const std::string inner = one.substr(1, one.size() - 2);
  auto thousand = read_incidents_text("[" + repeated_text(inner + ",", 999) + inner + "]");
  ASSERT_TRUE(thousand.has_value()) << thousand.error();
  EXPECT_EQ(thousand->size(), 1000u);
  auto more = read_incidents_text("[" + repeated_text(inner + ",", 1000) + inner + "]");
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error(), "el texto tiene más de 1000 elementos");
}

// Each "{}," is three bytes, so 2,700,000 of them make about 8.1 million bytes. The size check
// keeps kMaxIncidentsFileBytes from being the thing that refuses this text.
TEST(IncidentReading, DamagedFileCostsLittleMemory) {
  // Eight mebibytes of empty objects in one element: as a whole tree they would take hundreds of
  // megabytes. The reading runs in a child so that its peak memory can be told on its own.
  const std::string text = "[[" + repeated_text("{},", 2'700'000) + "{}]]";
  ASSERT_LE(text.size(), kMaxIncidentsFileBytes);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    auto got = read_incidents_text(text);
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss counts kibibytes on Linux, so 64 * 1024 is the 64 MiB bound. _exit ends the child
    // without running the test framework's exit handlers, so only the status reaches the parent.
    const long grown_kib = after.ru_maxrss - before.ru_maxrss;
    ::_exit(got.has_value() ? 2 : grown_kib > 64 * 1024 ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the damage was read; 3: it cost more than 64 MiB";
}

// A log line reads from a three-element array or from an object whose keys may come in any order,
// with unknown keys skipped. Four elements are refused.
TEST(IncidentReading, LogLineAlone) {
  EXPECT_EQ(read_log_line_text(R"(["09:00:00","INFO","x"])").value(),
            (LogLine{"09:00:00", "INFO", "x"}));
  EXPECT_EQ(read_log_line_text(R"({"text":"x","level":"WARN","at":"1","other":[]})").value(),
            (LogLine{"1", "WARN", "x"}));
  EXPECT_FALSE(read_log_line_text(R"(["1","2","3","4"])").has_value());
}

// Each test gets a fresh world and store. saved() parses what the store last wrote, so its
// comparisons check the file and not only memory.
class IncidentStore : public ::testing::Test {
 protected:
  SupportWorld w;
  std::shared_ptr<SupportState> state = w.bare_store();

  std::vector<Incident> saved() {
    auto back = read_incidents_text(w.read("incidents.json"));
    EXPECT_TRUE(back.has_value()) << back.error();
    return back.value_or(std::vector<Incident>{});
  }
};

// Reporting stamps the fake clock's time into both first_at and last_at, and adds "Connector" and
// "Equipo" from the environment to the caller's context. It appends an ERROR line "CODE: reason"
// after the earlier INFO line, saves, and sets wake.
TEST_F(IncidentStore, ReportMakesANewOpenIncident) {
  write_log_line(*state, "INFO", "antes");
  const Incident i = report_incident(*state, "PROGRAM_WINDOW_NOT_FOUND", "No veo el programa",
                                     "Abre SICAR.", "sin ventana", {{"Hilo", "lectura"}});
  EXPECT_TRUE(i.folio.starts_with("R-"));
  ASSERT_EQ(i.folio.size(), 6u);
  // The four characters after "R-" must all come from kFolioAlphabet.
  for (char c : i.folio.substr(2)) EXPECT_NE(kFolioAlphabet.find(c), std::string_view::npos);
  EXPECT_EQ(i.count, 1u);
  EXPECT_EQ(i.first_at, "2026-01-15T12:00:00+00:00");
  EXPECT_EQ(i.last_at, i.first_at);
  EXPECT_TRUE(i.open());
  EXPECT_FALSE(i.sent);
  EXPECT_EQ(i.context, (TextMap{{"Connector", "0.1.0 · Debian GNU/Linux 12 (build 0)"},
                                {"Equipo", "CAJA-1"},
                                {"Hilo", "lectura"}}));
  ASSERT_EQ(i.log.size(), 2u);
  EXPECT_EQ(i.log[1], (LogLine{"12:00:00", "ERROR", "PROGRAM_WINDOW_NOT_FOUND: sin ventana"}));
  EXPECT_EQ(saved(), std::vector<Incident>{i});
  EXPECT_TRUE(state->wake);
}

// A FakeRandom with four fixed bytes makes the folio predictable, one byte per character.
TEST_F(IncidentStore, FolioComesFromTheRandomBytes) {
  platform::FakeRandom random({std::byte{0}, std::byte{30}, std::byte{31}, std::byte{255}});
  SupportServices s = w.services();
  s.random = &random;
  SupportState fixed(w.folder.path(), s);
  // 0 → A, 30 → 9, 31 → A (31 mod 31), 255 → 255 mod 31 = 7 → H.
  EXPECT_EQ(report_incident(fixed, "X", "t", "h", "r", {}).folio, "R-A9AH");
}

// A second report of a code that is still open keeps folio, title, human and first_at. It takes
// the new reason and the new context, adds one to count, moves last_at to the clock's time and
// clears sent.
TEST_F(IncidentStore, RepeatMergesIntoTheOpenIncident) {
  const Incident first = report_incident(*state, "TABLET_PUSH_FAILED", "Título 1", "Consejo 1",
                                         "razón 1", {{"Hilo", "envío"}});
  {
    // Direct edits to state->incidents are made while holding state->mutex.
    std::lock_guard lock(state->mutex);
    state->incidents[0].sent = true;
  }
  w.clock.advance(90s);
  const Incident second = report_incident(*state, "TABLET_PUSH_FAILED", "Título 2", "Consejo 2",
                                          "razón 2", {{"Otro", "x"}});
  EXPECT_EQ(second.folio, first.folio);
  EXPECT_EQ(second.count, 2u);
  EXPECT_EQ(second.title, "Título 1");
  EXPECT_EQ(second.human, "Consejo 1");
  EXPECT_EQ(second.reason, "razón 2");
  EXPECT_EQ(second.context.count("Hilo"), 0u);
  EXPECT_EQ(second.context.at("Otro"), "x");
  EXPECT_EQ(second.first_at, first.first_at);
  EXPECT_EQ(second.last_at, "2026-01-15T12:01:30+00:00");
  EXPECT_EQ(second.log.back().text, "TABLET_PUSH_FAILED: razón 2");
  EXPECT_FALSE(second.sent);
  EXPECT_EQ(list_incidents(*state).size(), 1u);
}

// Resolving stamps resolved_at, here with milliseconds (12:00:01.500), logs "CODE: se recuperó"
// and saves. A later report of the same code opens a new incident at the front of the list, ahead
// of the resolved one.
TEST_F(IncidentStore, ResolvedCodeOpensANewIncident) {
  const Incident first = report_incident(*state, "CART_PARSE_EMPTY", "t", "h", "r", {});
  w.clock.advance(1500ms);
  resolve_incident(*state, "CART_PARSE_EMPTY");
  auto list = list_incidents(*state);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].resolved_at, "2026-01-15T12:00:01.500+00:00");
  EXPECT_EQ(log_tail(*state).back().text, "CART_PARSE_EMPTY: se recuperó");
  EXPECT_EQ(saved(), list);

  const Incident again = report_incident(*state, "CART_PARSE_EMPTY", "t", "h", "r", {});
  list = list_incidents(*state);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], again);
  EXPECT_TRUE(list[0].open());
  EXPECT_FALSE(list[1].open());
  EXPECT_EQ(list[1].folio, first.folio);
}

// With no open incident of the code, resolve does not set wake, write a log line or replace the
// file.
TEST_F(IncidentStore, ResolvingNothingDoesNothing) {
  platform::FakeFiles files;
  SupportServices s = w.services();
  s.files = &files;
  SupportState quiet("/datos", s);
  quiet.wake = false;
  resolve_incident(quiet, "NOTHING_OPEN");
  EXPECT_FALSE(quiet.wake);
  EXPECT_TRUE(log_tail(quiet).empty());
  EXPECT_EQ(files.calls(platform::FakeFiles::Op::replace, "/datos/incidents.json"), 0);
}

// Resolving A closes both open incidents with that code, including the copy marked sent, and
// clears sent on them. B stays open.
TEST_F(IncidentStore, ResolveClosesEveryOpenIncidentOfTheCode) {
  report_incident(*state, "A", "t", "h", "r", {});
  {
    std::lock_guard lock(state->mutex);
    Incident twin = state->incidents[0];
    twin.folio = "R-TWIN";
    twin.sent = true;
    state->incidents.push_back(twin);  // as a file from elsewhere might hold
  }
  report_incident(*state, "B", "t", "h", "r", {});
  resolve_incident(*state, "A");
  for (const Incident& i : list_incidents(*state)) {
    EXPECT_EQ(i.open(), i.code == "B") << i.folio;
    EXPECT_FALSE(i.sent);
  }
}

// The list keeps at most 100 incidents, newest first. The 101st report drops CODE_0, the oldest,
// from memory and from the file.
TEST_F(IncidentStore, HundredAndFirstPushesOutTheOldest) {
  for (int i = 0; i < 101; ++i) {
    report_incident(*state, fmt::format("CODE_{}", i), "t", "h", "r", {});
  }
  auto list = list_incidents(*state);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().code, "CODE_100");
  EXPECT_EQ(list.back().code, "CODE_1");
  EXPECT_EQ(saved().size(), 100u);
}

// The store's "Connector" and "Equipo" replace the caller's values, and other caller keys stay.
// Once neither COMPUTERNAME nor a host name is available, the caller's "Equipo" is kept; if the
// caller gives none, the key is absent.
TEST_F(IncidentStore, CallerContextIsStampedButKeptOtherwise) {
  const Incident i = report_incident(*state, "X", "t", "h", "r",
                                     {{"Connector", "falso"}, {"Equipo", "otro"}, {"zeta", "1"}});
  EXPECT_EQ(i.context.at("Connector"), "0.1.0 · Debian GNU/Linux 12 (build 0)");
  EXPECT_EQ(i.context.at("Equipo"), "CAJA-1");
  w.env.unset("COMPUTERNAME");
  w.env.set_host_name(std::nullopt);
  const Incident j = report_incident(*state, "Y", "t", "h", "r", {{"Equipo", "del llamador"}});
  EXPECT_EQ(j.context.at("Equipo"), "del llamador");
  const Incident k = report_incident(*state, "Z", "t", "h", "r", {});
  EXPECT_EQ(k.context.count("Equipo"), 0u);
}

// 30 lines plus the report's own line make 31. The incident keeps the newest 20: lines "11" to
// "29", then "X: r".
TEST_F(IncidentStore, LogCopyHoldsTheTwentyNewestLines) {
  for (int i = 0; i < 30; ++i) write_log_line(*state, "INFO", std::to_string(i));
  const Incident i = report_incident(*state, "X", "t", "h", "r", {});
  ASSERT_EQ(i.log.size(), 20u);
  EXPECT_EQ(i.log.front().text, "11");
  EXPECT_EQ(i.log.back().text, "X: r");
}

TEST_F(IncidentStore, SavesReplaceTheWholeFile) {
  platform::FakeFiles files;
  SupportServices s = w.services();
  s.files = &files;
  SupportState store("/datos", s);
  report_incident(store, "X", "t", "h", "r", {});
  EXPECT_EQ(files.calls(platform::FakeFiles::Op::replace, "/datos/incidents.json"), 1);
  // A failing save changes nothing for the caller; the next save writes the whole list.
  files.fail_replace("/datos/incidents.json", "No space left on device (os error 28)");
  report_incident(store, "Y", "t", "h", "r", {});
  // While replace fails, the file still holds only X from the first save.
  EXPECT_EQ(read_incidents_text(*files.get("/datos/incidents.json"))->size(), 1u);
  files.clear_failures();
  resolve_incident(store, "X");
  // After the failures are cleared, resolve's save writes both X and Y, including Y whose own save
  // failed.
  EXPECT_EQ(read_incidents_text(*files.get("/datos/incidents.json"))->size(), 2u);
}

// Four threads report codes and sometimes resolve them. Afterwards the file must equal the list,
// which fails if an older save lands after a newer one.
TEST_F(IncidentStore, ConcurrentReportsKeepFileAndListEqual) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        report_incident(*state, fmt::format("T{}_{}", t, i % 5), "t", "h", "r", {});
        // Resolves at i = 0, 7 and 14, that is codes i % 5 = 0, 2 and 4 of each thread.
        if (i % 7 == 0) resolve_incident(*state, fmt::format("T{}_{}", t, i % 5));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(saved(), list_incidents(*state));
}

}  // namespace
}  // namespace mercavo
