// The playback helper as a child of the one runner: a helper that never ends is killed at its
// limit, one that stops reading costs the page and nothing of the process.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/emf_player.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

// An executable shell script standing in for the helper.
std::string helper_script(const testing::TempFolder& folder, const std::string& body) {
  const auto path = folder / "ayudante";
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path.string();
}

TEST(EmfHelper, AHelperThatNeverEndsIsKilledByItsPidAtTheLimit) {
  testing::TempFolder folder;
  // It closes its output at once, then never ends: the pixels' end is not the helper's.
  const auto pid_file = folder / "pid";
  platform::EmfPlayerOptions options;
  options.helper =
      helper_script(folder, "echo $$ > '" + pid_file.string() + "'\nexec >&-\nexec sleep 600\n");
  options.time_limit = std::chrono::seconds(1);
  const auto player = platform::make_emf_player(options);
  const auto page = player->play("EMF", 10, 10);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "PlayEnhMetaFile falló: tardó más de 1 s");
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped
  EXPECT_EQ(errno, ESRCH);
}

TEST(EmfHelper, AHelperThatStopsReadingCostsThePageAndLeavesSigpipeAlone) {
  testing::TempFolder folder;
  platform::EmfPlayerOptions options;
  options.helper = helper_script(folder, "exit 0\n");
  const auto player = platform::make_emf_player(options);
  struct sigaction before {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &dfl, &before), 0);
  // Far more than a pipe holds: the writes meet a reader that has gone.
  const auto page = player->play(std::string(8 << 20, 'x'), 10, 10);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "PlayEnhMetaFile falló");
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGPIPE, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);  // still the default: nothing changed it for everyone
}

TEST(EmfHelper, AHelperThatCannotStartSaysWhy) {
  platform::EmfPlayerOptions options;
  options.helper = "/no/existe/mercavo-emf-render";
  const auto page = platform::make_emf_player(options)->play("EMF", 10, 10);
  ASSERT_FALSE(page);
  EXPECT_TRUE(
      page.error().starts_with("PlayEnhMetaFile falló: No se pudo ejecutar "
                               "/no/existe/mercavo-emf-render: "))
      << page.error();
}

TEST(EmfHelper, MorePixelsThanThePageHoldsFailThePage) {
  testing::TempFolder folder;
  platform::EmfPlayerOptions options;
  options.helper = helper_script(folder, "cat >/dev/null; head -c 401 /dev/zero\n");
  EXPECT_FALSE(platform::make_emf_player(options)->play("EMF", 10, 10));
  options.helper = helper_script(folder, "cat >/dev/null; head -c 400 /dev/zero\n");
  const auto page = platform::make_emf_player(options)->play("EMF", 10, 10);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->size(), 400u);
}

}  // namespace
}  // namespace mercavo
