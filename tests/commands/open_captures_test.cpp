// open_captures: the captures folder made and handed to the desktop's file manager, which is
// started and left; its start failures, and the folder's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "command_world.hpp"

namespace mercavo {
namespace {

using testing::CommandWorld;
namespace fs = std::filesystem;

TEST(OpenCaptures, MakesTheFolderAndStartsTheFileManagerOnIt) {
  CommandWorld w;
  const fs::path captures = w.data_dir / "captures";
  ASSERT_FALSE(fs::exists(captures));
  EXPECT_EQ(w.answer_of("open_captures")->json(), nullptr);
  EXPECT_TRUE(fs::is_directory(captures));
  const auto started = w.children.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "xdg-open");
  EXPECT_EQ(started[0].args, std::vector<std::string>{captures.string()});
  EXPECT_TRUE(w.children.requests().empty()) << "nothing waits for the file manager";
}

TEST(OpenCaptures, FailuresAreTheSystemsText) {
  CommandWorld w;
  w.children.set_start_failure(
      "xdg-open", "No se pudo ejecutar xdg-open: No such file or directory (os error 2)");
  EXPECT_EQ(w.answer_of("open_captures")->failure(),
            "No se pudo ejecutar xdg-open: No such file or directory (os error 2)");

  // A file where the data folder should be: the captures folder cannot be made.
  CommandWorld blocked;
  fs::remove_all(blocked.folder / "appdata");
  std::ofstream(blocked.folder / "appdata") << "x";
  const std::string error = blocked.answer_of("open_captures")->failure();
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(blocked.children.started().empty());
}

TEST(OpenCaptures, TheRealRunnerStartsTheProgramFoundInPath) {
  CommandWorld w;
  // A stand-in for the desktop's opener that notes the folder it was given.
  const fs::path bin = w.folder / "bin";
  fs::create_directories(bin);
  const fs::path noted = w.folder / "abierto";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted.string() << ".tmp'\nmv '"
           << noted.string() << ".tmp' '" << noted.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);
  w.services.children = &platform::system_child_processes();
  EXPECT_EQ(w.answer_of("open_captures")->json(), nullptr);
  ASSERT_TRUE(CommandWorld::eventually([&] { return fs::exists(noted); }));
  std::ifstream in(noted);
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(got, (w.data_dir / "captures").string());
}

}  // namespace
}  // namespace mercavo
