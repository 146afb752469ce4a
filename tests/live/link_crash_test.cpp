// A process killed in the middle of saving link.json (two savers at once) leaves the previous or
// the new link, whole and readable, never a broken or missing file.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "live/link_store.hpp"
#include "platform/fake/fake_environment.hpp"
#include "support_files/temp_folder.hpp"

extern char** environ;

namespace mercavo {
namespace {

// Starts the writer with its key folder in `folder`, reads `lines` lines, kills it with SIGKILL.
// Returns the last step announced, -1 for none.
long run_and_kill(const std::filesystem::path& folder, int lines) {
  int out[2];
  if (::pipe(out) != 0) ADD_FAILURE() << "pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string tool = MERCAVO_TEST_TOOLS "/link_writer/link_writer";
  const std::string dir = folder.string();
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env_texts.emplace_back(*e);
  }
  env_texts.push_back("XDG_DATA_HOME=" + (folder / "keys").string());
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  long last = -1;
  if (spawned != 0) {
    ADD_FAILURE() << "no se pudo iniciar " << tool;
    ::close(out[0]);
    return last;
  }
  FILE* stream = ::fdopen(out[0], "r");
  char line[128];
  for (int read = 0; read < lines && std::fgets(line, sizeof line, stream) != nullptr; ++read) {
    long n = 0;
    if (std::sscanf(line, "saved %ld", &n) == 1) last = n;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fclose(stream);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";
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

}  // namespace
}  // namespace mercavo
