// Start at login: the XDG autostart entry and its Exec line, read back by GLib as a desktop
// reads it at login.

#include "shell/autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_files.hpp"
#include "platform/fake/fake_processes.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

// Each input is one argument of the Exec line. A plain path or flag passes unchanged. A path
// holding a space, tab, double quote, apostrophe, a shell sign such as ( ; & | ~, or nothing at
// all is wrapped in double quotes. Inside those quotes a double quote, dollar sign, backquote and
// backslash each get a backslash. A percent sign is doubled whether quoted or not, and non-ASCII
// letters need no quoting.
TEST(ExecQuoting, QuotesWhatTheRulesReserveAndEscapesInsideQuotes) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"/usr/bin/mercavo-connector", "/usr/bin/mercavo-connector"},
      {"--hidden", "--hidden"},
      {"/opt/Mercavo Connector/mercavo", R"("/opt/Mercavo Connector/mercavo")"},
      {R"(/home/ana/"caja"/m)", R"("/home/ana/\"caja\"/m")"},
      {"/home/ana/l'caja/m", R"("/home/ana/l'caja/m")"},
      {"/a/$HOME/m", R"("/a/\$HOME/m")"},
      {"/a/`x`/m", R"("/a/\`x\`/m")"},
      {R"(/a/b\c/m)", R"("/a/b\\c/m")"},
      {"/a/100%/m", "/a/100%%/m"},
      {"/a/100% b/m", R"("/a/100%% b/m")"},
      {"/a/(1)/m", R"("/a/(1)/m")"},
      {"/a/b;c&d|e/m", R"("/a/b;c&d|e/m")"},
      {"/a/~b/m", R"("/a/~b/m")"},
      {"/a/b\tc/m", "\"/a/b\tc/m\""},
      {"/a/José/m", "/a/José/m"},
      {"", R"("")"},
  };
  // Streaming the input names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.in), c.out) << c.in;
}

TEST(DesktopValue, EscapesBackslashesAndControlCharacters) {
  EXPECT_EQ(escape_desktop_value(R"("/a/b\\c")"), R"("/a/b\\\\c")");
  EXPECT_EQ(escape_desktop_value("a\nb\tc\rd"), R"(a\nb\tc\rd)");
  EXPECT_EQ(escape_desktop_value("sin cambios"), "sin cambios");
}

TEST(AutostartEntry, StartsTheProgramHidden) {
  const std::string text = autostart_entry_text("/opt/mercavo/mercavo-connector");
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=Mercavo Connector\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/opt/mercavo/mercavo-connector --hidden\n"), std::string::npos);
}

// The folder is $XDG_CONFIG_HOME/autostart when that variable is absolute and
// $HOME/.config/autostart otherwise, and the file is named after the program's identifier.
TEST(AutostartEntry, LivesInTheUsersConfigurationFolder) {
  platform::FakeEnvironment env;
  env.set("HOME", "/home/ana");
  EXPECT_EQ(autostart_entry_path(env).value(),
            "/home/ana/.config/autostart/com.norvale.mercavo.connector.desktop");
  env.set("XDG_CONFIG_HOME", "/srv/conf");
  EXPECT_EQ(autostart_entry_path(env).value(),
            "/srv/conf/autostart/com.norvale.mercavo.connector.desktop");
  env.set("XDG_CONFIG_HOME", "relativa/conf");  // never a relative folder
  EXPECT_EQ(autostart_entry_path(env).value(),
            "/home/ana/.config/autostart/com.norvale.mercavo.connector.desktop");
  // With no HOME there is no path, even though XDG_CONFIG_HOME is still set, because its relative
  // value is ignored.
  env.unset("HOME");
  EXPECT_FALSE(autostart_entry_path(env));
}

// The Exec path comes from the image of the program's own process id, and the written file must
// equal autostart_entry_text for that path byte for byte.
TEST(AutostartEntry, EnablingWritesTheEntryForTheRunningProgramOrSaysWhyNot) {
  platform::FakeEnvironment env;
  env.set("XDG_CONFIG_HOME", "/conf");
  platform::FakeFiles files;
  platform::FakeProcesses processes;
  processes.set_own_pid(42);
  processes.set_image_path(42, std::string("/opt/Mercavo Connector/mercavo-connector"));
  ASSERT_TRUE(enable_autostart(env, files, processes));
  EXPECT_EQ(files.read_file("/conf/autostart/com.norvale.mercavo.connector.desktop").value(),
            autostart_entry_text("/opt/Mercavo Connector/mercavo-connector"));

  // A failed replace reaches the caller with the system's message unchanged.
  files.fail_replace("/conf/autostart/com.norvale.mercavo.connector.desktop",
                     "No space left on device (os error 28)");
  auto failed = enable_autostart(env, files, processes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No space left on device (os error 28)");

  // If the running program's image cannot be read, nothing is enabled.
  processes.set_image_path(42, std::unexpected(std::string("sin ejecutable")));
  EXPECT_FALSE(enable_autostart(env, files, processes));
}

// The program's path may hold any character a folder name may have; the desktop must start
// exactly that program with exactly "--hidden". (A "%" is written "%%" as the rules say, but
// GLib looks for the program under the doubled name before starting it, so a GLib desktop
// cannot start a program from such a folder whatever the entry says.)
TEST(AutostartEntry, ADesktopStartsTheProgramWithHiddenWhateverItsPath) {
  // Folder names that exercise every quoting rule: space, double quote, apostrophe, backslash,
  // dollar, backquote, parentheses, shell operators, wildcards, tab and non-ASCII letters.
  const std::string folders[] = {
      "Mercavo Connector", R"(caja "principal")", "l'abarrote", R"(a\b $HOME `x` (1) ;&|<>~*?#)",
      "José\tÑandú",
  };
  for (const std::string& name : folders) {
    testing::TempFolder folder;
    const auto program_folder = folder / name;
    std::filesystem::create_directories(program_folder);
    const auto program = program_folder / "mercavo-connector";
    const auto seen = folder / "argumentos.txt";
    // The program is a shell script that writes its $0 and each argument on a line of their own,
    // so the file shows exactly what the desktop passed.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << seen.string()
                           << "'\n";
    ::chmod(program.c_str(), 0755);
    const auto entry = folder / "com.norvale.mercavo.connector.desktop";
    std::ofstream(entry) << autostart_entry_text(program.string());

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << name;
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
        << name << ": " << (error != nullptr ? error->message : "");
    g_object_unref(info);
    // The launch returns before the script has run, so the file is read repeatedly until it ends
    // in a newline and holds --hidden.
    ASSERT_TRUE(test::wait_until([&] {
      std::ifstream in(seen);
      std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      return all.ends_with("\n") && all.find("--hidden") != std::string::npos;
    })) << name;
    std::ifstream in(seen);
    std::string line;
    std::vector<std::string> args;
    while (std::getline(in, line)) args.push_back(line);
    // Exactly two lines are expected: the unaltered program path and a single --hidden, with
    // nothing split or added.
    EXPECT_EQ(args, (std::vector<std::string>{program.string(), "--hidden"})) << name;
  }
}

}  // namespace
}  // namespace mercavo
