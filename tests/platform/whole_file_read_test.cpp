// Whole-file reads on the real system: every failure comes back as a value, never as an
// exception that ends the process.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "support_files/xvfb.hpp"

extern char** environ;

namespace mercavo::platform {
namespace {

TEST(ReadFile, FailuresAreErrorsNotExceptions) {
  test::ScratchFolder folder;
  std::filesystem::create_directory(folder / "incidents.json");
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  const Case cases[] = {
      {folder / "incidents.json", "Is a directory (os error 21)"},
      {folder / "no-existe.json", "No such file or directory (os error 2)"},
      // Reading the process's own memory at offset 0 fails in read(2) itself.
      {"/proc/self/mem", "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    auto data = system_files().read_file(c.path);
    ASSERT_FALSE(data) << c.path;
    EXPECT_NE(data.error().find(c.path.string()), std::string::npos) << data.error();
    EXPECT_TRUE(data.error().ends_with(c.error)) << data.error();
    EXPECT_FALSE(system_files().read_file_up_to(c.path, 1000)) << c.path;
  }
}

TEST(ReadFile, LimitRefusesALongerFileAndReadsOneUpToIt) {
  test::ScratchFolder folder;
  std::ofstream(folder / "a.json") << std::string(1000, 'x');
  auto whole = system_files().read_file_up_to(folder / "a.json", 1000);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->size(), 1000u);
  auto over = system_files().read_file_up_to(folder / "a.json", 999);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().ends_with("File too large (os error 27)")) << over.error();
  // Files that say they are empty but are not (/proc) are held to the limit as they are read.
  EXPECT_FALSE(system_files().read_file_up_to("/proc/self/maps", 10));
  EXPECT_TRUE(system_files().read_file_up_to("/proc/self/maps", 1 << 20));
}

// Starts and reaps short-lived processes until `deadline`.
void churn_processes(std::chrono::steady_clock::time_point deadline) {
  char arg0[] = "/bin/true";
  char* argv[] = {arg0, nullptr};
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t pid = -1;
    if (::posix_spawn(&pid, arg0, nullptr, nullptr, argv, environ) != 0) continue;
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

TEST(SystemProcesses, ListingBesideShortLivedProcessesNeverEndsTheProcess) {
  // An ordinary user cannot read other users' exe links, so the command line of each process is
  // read instead; a process reaped between open and read makes that read fail with ESRCH.
  const pid_t lister = ::fork();
  ASSERT_GE(lister, 0);
  if (lister == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const auto self = static_cast<std::uint32_t>(::getpid());
    // A thousand rounds, or as many as fit in a few seconds on a loaded machine with many
    // processes to list: enough to meet processes that go away in the middle of a read.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < stop; ++round) {
      const auto list = system_processes().list_processes();
      if (std::ranges::find(list, self, &ProcessInfo::pid) == list.end()) ::_exit(4);
      for (const ProcessInfo& p : list) {
        if (p.pid == 0) ::_exit(5);
      }
    }
    ::_exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (::waitpid(lister, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(lister, SIGKILL);
      ::waitpid(lister, &status, 0);
      FAIL() << "the listing did not finish in time";
    }
    churn_processes(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mercavo::platform
