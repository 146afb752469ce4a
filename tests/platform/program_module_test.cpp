#include "platform/program_module.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support_files/temp_folder.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::platform {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kProgram = MERCAVO_PROGRAM_FILE;

TEST(ProgramModule, OpensALibraryAndGivesTheFunctionItNames) {
  struct Case {
    const char* what;
    std::filesystem::path file;
    const char* name;
    bool found;
  } cases[] = {
      {"a library and one of its functions", "libm.so.6", "cos", true},
      {"a name the library does not have", "libm.so.6", "mercavo_run_nothing", false},
      {"a library that is not there", kProgram.parent_path() / "no-such-module.so", "cos", false},
      {"a file that is no library", kProgram.parent_path() / "CMakeCache.txt", "cos", false},
  };
  for (const Case& c : cases) {
    const auto entry = open_program_module(c.file, c.name);
    EXPECT_EQ(entry.has_value(), c.found) << c.what;
    if (entry) {
      EXPECT_NE(*entry, nullptr) << c.what;
    } else {
      EXPECT_FALSE(entry.error().empty()) << c.what;
    }
  }
}

TEST(ProgramModule, OwnProgramFileIsTheRunningProgram) {
  const auto file = own_program_file();
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_TRUE(file->is_absolute());
  EXPECT_EQ(file->filename(), "test_platform");
}

// The program without a switch opens its desktop library and runs the desktop program from it,
// which (with no display to open) stops at the display with its own message.
TEST(ProgramModule, TheProgramRunsTheDesktopProgramFromItsLibrary) {
  testing::TempFolder home;
  const std::string script = "HOME='" + home.path().string() + "' XDG_CONFIG_HOME='" +
                             home.path().string() + "/config' exec env -u DISPLAY -u " +
                             "WAYLAND_DISPLAY '" + kProgram.string() + "' 2>&1";
  auto child = test::ChildProcess::start({"/bin/sh", "-c", script}, std::nullopt);
  ASSERT_TRUE(child.has_value()) << child.error();
  std::string said;
  while (auto line = (*child)->read_line(20s)) said += *line + "\n";
  EXPECT_EQ((*child)->wait_exit(20s), std::optional<int>(101)) << said;
  EXPECT_NE(said.find("no se pudo abrir la pantalla"), std::string::npos) << said;
  EXPECT_EQ(said.find("No se pudo abrir la ventana del programa"), std::string::npos) << said;
}

}  // namespace
}  // namespace mercavo::platform
