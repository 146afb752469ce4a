/*
 * Exercises the daily log writer and its in-memory tail, the version text built from a system
 * record, the computer-name lookup and the random-byte fallback. Log tests use bare_store and move
 * the fixture's virtual clock to choose the time and day each line carries. The other tests call
 * the free functions on fakes directly.
 */
#include <gtest/gtest.h>

#include "support/support_state.hpp"
#include "support_fixture.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using testing::SupportWorld;

TEST(DailyLog, WritesPaddedLinesToTheDaysFile) {
  SupportWorld w;
  auto state = w.bare_store();
  // The clock starts at 12:00:00 with no offset, so 12:00:00 plus 3:05:03 gives the 15:05:03 stamp
  // on every line below.
  w.clock.advance(3h + 5min + 3s);  // 15:05:03
  write_log_line(*state, "INFO", "hola");
  write_log_line(*state, "ERROR", "falló");
  write_log_line(*state, "WARN", "dos\nlíneas");
  write_log_line(*state, "WARN", "fin\r\nde línea");
  write_log_line(*state, "DEPURAR", "largo");
  write_log_line(*state, "", "vacío");
  // Levels are padded to five characters, a longer level keeps one space after it, and an empty
  // level leaves six blanks. A bare newline in the text becomes a space, while in a carriage
  // return plus newline only the newline is replaced.
  EXPECT_EQ(w.read("logs/connector-2026-01-15.log"),
            "15:05:03 INFO  hola\n"
            "15:05:03 ERROR falló\n"
            "15:05:03 WARN  dos líneas\n"
            "15:05:03 WARN  fin\r de línea\n"
            "15:05:03 DEPURAR largo\n"
            "15:05:03       vacío\n");
  // The tail parses each written line back into stamp, level and text, with the same newline
  // replacement.
  auto tail = log_tail(*state);
  ASSERT_EQ(tail.size(), 6u);
  EXPECT_EQ(tail[2], (LogLine{"15:05:03", "WARN", "dos líneas"}));
  EXPECT_EQ(tail[3].text, "fin\r de línea");
}

TEST(DailyLog, TailKeepsTheFortyNewest) {
  SupportWorld w;
  auto state = w.bare_store();
  // Writes 41 lines so exactly one falls off the front of the forty-line tail.
  for (int i = 1; i <= 41; ++i) write_log_line(*state, "INFO", std::to_string(i));
  auto tail = log_tail(*state);
  ASSERT_EQ(tail.size(), 40u);
  EXPECT_EQ(tail.front().text, "2");
  EXPECT_EQ(tail.back().text, "41");
}

TEST(DailyLog, EntriesAroundMidnightGoToTheirOwnDays) {
  SupportWorld w;
  // An offset of minus six hours turns the 12:00 UTC start into 06:00 local, and the file name
  // follows the local date.
  w.clock.set_utc_offset_minutes(-360);  // 06:00 local on the 15th
  auto state = w.bare_store();
  // 06:00:00 plus 17:59:59 lands on 23:59:59 local; the next second rolls the local date over to a
  // new file.
  w.clock.advance(17h + 59min + 59s);  // 23:59:59 local
  write_log_line(*state, "INFO", "antes");
  w.clock.advance(1s);
  write_log_line(*state, "INFO", "después");
  EXPECT_EQ(w.read("logs/connector-2026-01-15.log"), "23:59:59 INFO  antes\n");
  EXPECT_EQ(w.read("logs/connector-2026-01-16.log"), "00:00:00 INFO  después\n");
}

TEST(DailyLog, MissingFolderLeavesEntriesInTheTailOnly) {
  SupportWorld w;
  // The data folder named here does not exist and the store is built without any startup step.
  auto state = std::make_shared<SupportState>(w.folder / "sin-logs", w.services());
  write_log_line(*state, "INFO", "solo en memoria");
  EXPECT_EQ(log_tail(*state).size(), 1u);
  // Writing a line must not create the folder; the entry lives only in the tail.
  EXPECT_FALSE(std::filesystem::exists(w.folder / "sin-logs"));
}

TEST(DailyLog, ManyThreadsNeverInterleaveLines) {
  SupportWorld w;
  auto state = w.bare_store();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes its own letter, so a line mixing letters would show that two writes
      // interleaved.
      for (int i = 0; i < 200; ++i) write_log_line(*state, "INFO", std::string(50, 'a' + t));
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream file(w.read("logs/connector-2026-01-15.log"));
  int lines = 0;
  for (std::string line; std::getline(file, line); ++lines) {
    // 9 bytes of stamp and space, 6 of padded level, 50 of text: 65 bytes per line.
    ASSERT_EQ(line.size(), 9u + 6u + 50u) << line;
    EXPECT_EQ(line.substr(15), std::string(50, line[15]));
  }
  // 4 threads times 200 lines each.
  EXPECT_EQ(lines, 800);
}

struct VersionCase {
  std::string build, product, display, text;
};

TEST(WindowsVersion, FormsTheTextFromTheVersionRecord) {
  // The cases show that a build of 22000 or more turns every product "Windows 10" into "Windows
  // 11", and that a non-numeric build or one past the 32-bit range gives 0 while a leading plus is
  // accepted. A product of 128 bytes is dropped but 127 is kept, an empty part leaves its
  // separating space, and an invalid byte becomes the UTF-8 replacement character.
  const VersionCase cases[] = {
      {"22631", "Windows 10 Pro", "23H2", "Windows 11 Pro 23H2 (build 22631)"},
      {"22000", "Windows 10 Home Windows 10", "21H2",
       "Windows 11 Home Windows 11 21H2 (build 22000)"},
      {"21999", "Windows 10 Pro", "21H1", "Windows 10 Pro 21H1 (build 21999)"},
      {"abc", "Windows 10 Pro", "22H2", "Windows 10 Pro 22H2 (build 0)"},
      {"+22000", "Windows 10", "", "Windows 11  (build 22000)"},
      {"4294967296", "Windows 10", "x", "Windows 10 x (build 0)"},
      {"", "Debian GNU/Linux", "12", "Debian GNU/Linux 12 (build 0)"},
      {"", "", "", "(build 0)"},
      {"", std::string(128, 'a'), "12", "12 (build 0)"},
      {"", std::string(127, 'a'), "", std::string(127, 'a') + "  (build 0)"},
      {"", "Deb\xff", "", "Deb\xEF\xBF\xBD  (build 0)"},
  };
  for (const auto& c : cases) {
    platform::FakeSystemInfo system;
    system.set("CurrentBuildNumber", c.build);
    system.set("ProductName", c.product);
    system.set("DisplayVersion", c.display);
    EXPECT_EQ(get_windows_version_text(system), c.text) << c.build << " " << c.product;
  }
}

TEST(WindowsVersion, ReadsOsRelease) {
  SupportWorld w;
  w.write("os-release",
          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
          "NAME=\"Debian \\\"GNU\\\"/Linux\"\n"
          "VERSION_ID='12'\n"
          "ID=debian\n");
  // Double-quoted values lose their quotes and backslash escapes, and single quotes are stripped
  // too.
  auto info = platform::make_os_release_info(w.folder / "os-release");
  EXPECT_EQ(info->version_value("ProductName"), "Debian \"GNU\"/Linux");
  EXPECT_EQ(info->version_value("DisplayVersion"), "12");
  // No os-release key maps to the build number, so the text always ends in build 0 here.
  EXPECT_EQ(info->version_value("CurrentBuildNumber"), "");
  EXPECT_EQ(get_windows_version_text(*info), "Debian \"GNU\"/Linux 12 (build 0)");
  auto missing = platform::make_os_release_info(w.folder / "none");
  EXPECT_EQ(get_windows_version_text(*missing), "(build 0)");
  // This machine's own record gives a text too.
  EXPECT_TRUE(get_windows_version_text(platform::system_info()).ends_with("(build 0)"));
}

TEST(ComputerName, ComesFromComputerNameElseTheHostName) {
  platform::FakeEnvironment env;
  env.set("COMPUTERNAME", "CAJA-1");
  EXPECT_EQ(computer_name(env), "CAJA-1");
  // A value that is not valid UTF-8 counts as absent and the host name is used instead.
  env.set("COMPUTERNAME", "\xff");
  env.set_host_name("mostrador");
  EXPECT_EQ(computer_name(env), "mostrador");
  env.unset("COMPUTERNAME");
  EXPECT_EQ(computer_name(env), "mostrador");
  env.set_host_name(std::nullopt);
  // With neither source available the result is empty, not an empty string.
  EXPECT_EQ(computer_name(env), std::nullopt);
}

TEST(RandomBytes, FallBackToDistinctBytesWhenTheGeneratorFails) {
  SupportWorld w;
  w.random.fail_with("sin entropía");
  auto services = w.services();
  auto a = fill_random_bytes(services, 16);
  // The fallback differs for calls a millisecond of virtual time apart.
  w.clock.advance(1ms);
  auto b = fill_random_bytes(services, 16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  // A zero-length request gives an empty result even while the generator fails.
  EXPECT_TRUE(fill_random_bytes(services, 0).empty());
}

}  // namespace
}  // namespace mercavo
