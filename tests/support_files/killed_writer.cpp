/*
 * Runs a writer program with a pipe on its standard output and hands its first output lines to a
 * callback. It then kills the program with SIGKILL, reaps it, and checks that the kill, and not
 * the program itself, ended it.
 */
#include "support_files/killed_writer.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace mercavo::testing {

void run_and_kill(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                  int lines, const std::function<void(std::string_view)>& on_line) {
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const std::string& extra : extra_env) {
      // The prefix keeps the '=', so "PATH=x" drops only entries that begin with "PATH=". An extra
      // with no '=' gives an empty prefix, which matches every entry, so none of the inherited
      // environment is kept.
      const std::string_view name = std::string_view(extra).substr(0, extra.find('=') + 1);
      if (entry.starts_with(name)) replaced = true;
    }
    if (!replaced) env_texts.emplace_back(entry);
  }
  env_texts.insert(env_texts.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end and the read end is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so argp[0] must be a path to the program.
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "no se pudo iniciar " << argv[0];
    ::close(out[0]);
    return;
  }
  // The parent closed its write end above, so fgets sees end of file once the child exits instead
  // of blocking.
  FILE* stream = ::fdopen(out[0], "r");
  char line[256];
  // fgets reads at most 255 characters at a time. A longer line arrives in pieces, and each piece
  // counts as one of the `lines` and is passed on separately.
  for (int read = 0; read < lines && std::fgets(line, sizeof line, stream) != nullptr; ++read) {
    std::string_view text(line);
    if (text.ends_with('\n')) text.remove_suffix(1);
    on_line(text);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fclose(stream);
  // If the program exited before the kill, waitpid reports a normal exit rather than SIGKILL, and
  // this expectation fails.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";
}

}  // namespace mercavo::testing
