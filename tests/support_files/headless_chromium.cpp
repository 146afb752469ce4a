/*
 * Starts Chromium headless as a child process, with the profile folder as both its HOME and its
 * user data folder. The child runs in a process group of its own, whose id is the child's pid, and
 * the destructor ends that whole group.
 */
#include "support_files/headless_chromium.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace mercavo::testing {

bool chromium_available() {
  return std::filesystem::exists(kChromiumPath);
}

HeadlessChromium::HeadlessChromium(const std::string& url, std::vector<std::string> extra) {
  std::vector<std::string> args = {kChromiumPath,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-dev-shm-usage",
                                   "--user-data-dir=" + (profile_ / "profile").string()};
  // The extra arguments come before the url, so the url stays the last argument. `argv` points
  // into `args`, which lives until posix_spawn has returned.
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The caller's environment with HOME in the profile folder: nothing lands in the real home.
  std::vector<std::string> env = {"HOME=" + profile_.path().string()};
  // Every inherited HOME entry is dropped, so the profile's HOME is the only one the child sees.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of 0 makes the child lead a new group whose id is its own pid. That group is
  // what kill(-pid_) in the destructor reaches, including any helper processes.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Chromium's standard output and standard error both go to /dev/null.
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // When the spawn fails, pid_ is -1, so started() reports false and the destructor returns at
  // once.
  if (posix_spawn(&pid_, kChromiumPath, &files, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
}

HeadlessChromium::~HeadlessChromium() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // After SIGTERM, this polls up to 300 times, 10 ms apart (about 3 seconds), for the main process
  // to exit. If it never exits, the group gets SIGKILL and the main process is reaped with a
  // blocking wait.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      ::kill(-pid_, SIGKILL);  // helpers left in the group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace mercavo::testing
