// A process killed in the middle of saving link.json (two savers at once) leaves the previous or
// the new link, whole and readable, never a broken or missing file; one stopped right after it
// read "unlinked" leaves no link.json behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "live/link_store.hpp"
#include "platform/fake/fake_environment.hpp"
#include "support_files/killed_writer.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

// Starts the writer with its key folder in `folder`, reads `lines` lines, kills it. Returns the
// last step announced, -1 for none.
long run_and_kill(const std::filesystem::path& folder, int lines) {
  long last = -1;
  testing::run_and_kill({MERCAVO_TEST_TOOLS "/link_writer/link_writer", folder.string()},
                        {"XDG_DATA_HOME=" + (folder / "keys").string()}, lines,
                        [&](std::string_view line) {
                          long n = 0;
                          if (std::sscanf(std::string(line).c_str(), "saved %ld", &n) == 1) {
                            last = n;
                          }
                        });
  return last;
}

class KilledLinkWriter : public ::testing::TestWithParam<int> {};

TEST_P(KilledLinkWriter, LeavesAWholeReadableLink) {
  testing::TempFolder folder;
  const long last = run_and_kill(folder.path(), GetParam());
  ASSERT_GE(last, 0);
  const auto path = folder / "link.json";
  ASSERT_TRUE(std::filesystem::exists(path)) << "link.json missing after step " << last;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto link = parse_stored_link_text(text);
  ASSERT_TRUE(link.has_value()) << text.substr(0, 200);
  long step = -1;
  ASSERT_EQ(std::sscanf(link->device.c_str(), "step %ld", &step), 1);
  platform::FakeEnvironment env;
  env.set("XDG_DATA_HOME", (folder / "keys").string());
  auto secrets = platform::make_key_file_protection(env);
  EXPECT_EQ(unprotect_token(*secrets, link->token), "token-" + std::to_string(step));
  EXPECT_EQ(unprotect_token(*secrets, *link->lan_secret), "secreto");
  EXPECT_TRUE(link->token.starts_with("dpapi:"));
}

INSTANTIATE_TEST_SUITE_P(KillPoints, KilledLinkWriter, ::testing::Values(1, 2, 5, 17, 60));

TEST(KilledUnlinkWriter, StoppedRightAfterReadingUnlinkedLeavesNoLink) {
  testing::TempFolder folder;
  std::vector<std::string> lines;
  testing::run_and_kill({MERCAVO_TEST_TOOLS "/unlink_writer/unlink_writer", folder.path().string()},
                        {"XDG_DATA_HOME=" + (folder / "keys").string()}, 2,
                        [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_EQ(lines, (std::vector<std::string>{"linked", "unlinked"}));
  // The next start would find no link to load.
  EXPECT_FALSE(std::filesystem::exists(folder / "link.json"));
}

}  // namespace
}  // namespace mercavo
