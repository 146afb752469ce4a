// The program itself, started with "--read", reads the simulated SICAR window on a private X
// server and prints the read; and it keeps to its road where a shop's PC can take it off it: text
// that is not UTF-8 on the command line, short-lived processes around it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>
#include <string>

#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

TEST(ReadModeOnX, PrintsTheReadOfTheSicarWindow) {
  auto server = test::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  test::ScratchFolder scratch;
  const test::FakeSale sale = test::sample_sale();
  auto pos = test::FakePosWindow::start(**server, scratch.path() / "venta.json", sale);
  ASSERT_TRUE(pos.has_value()) << pos.error();

  auto program = test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--read"}, (*server)->display());
  ASSERT_TRUE(program.has_value()) << program.error();
  const std::string out = (*program)->read_rest(120s);
  ASSERT_FALSE(out.empty());
  const nlohmann::json read = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(read.is_discarded()) << out;
  EXPECT_EQ(read["program"], "sicar");
  EXPECT_EQ(read["window"], sale.title);
  EXPECT_EQ(read["method"], "OCR · captura printwindow");
  EXPECT_TRUE(read["paused"].is_null()) << out;
  ASSERT_TRUE(read["cart"].is_object()) << out;
  EXPECT_EQ(read["cart"]["total_cents"], 26250);
  EXPECT_EQ(read["cart"]["items"].size(), sale.items.size());
}

TEST(ReadModeOnX, SaysWhichWindowIsMissing) {
  auto server = test::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  auto program = test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--read", "eleventa"},
                                           (*server)->display());
  ASSERT_TRUE(program.has_value()) << program.error();
  const nlohmann::json read = nlohmann::json::parse((*program)->read_rest(120s));
  EXPECT_EQ(read["error"],
            "No se encontró la ventana de eleventa. Deja el programa abierto y visible.");
  EXPECT_TRUE(read["paused"].is_null());
}

TEST(ReadModeHostile, TextThatIsNotUtf8ComesOutAsReplacementCharacters) {
  auto program =
      test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--read", "title:caja\xff\xc3"}, "");
  ASSERT_TRUE(program.has_value()) << program.error();
  const std::string out = (*program)->read_rest(120s);
  // The whole output is valid JSON text (a strict reader refuses stray bytes).
  const nlohmann::json read = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(read.is_discarded()) << out;
  EXPECT_EQ(read["program"], "title:caja\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(out.find('\xff'), std::string::npos);
}

// Starts the program with stdout and stderr going to /dev/null, as the ordinary user "nobody"
// when the tests run as root (an ordinary user reads the command lines of other users'
// processes instead of their executables).
pid_t start_read_as_ordinary_user(const std::filesystem::path& home) {
  std::vector<std::string> args;
  if (::geteuid() == 0)
    args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.insert(args.end(), {MERCAVO_CONNECTOR_EXE, "--read", "title:no-existe"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home_var = "HOME=" + home.string();
  char* envp[] = {home_var.data(), nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  ::posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

TEST(ReadModeHostile, ManyReadsBesideShortLivedProcessesEndNormally) {
  test::ScratchFolder home;
  std::filesystem::permissions(home.path(), std::filesystem::perms::all);
  char true_path[] = "/bin/true";
  char* true_argv[] = {true_path, nullptr};
  char* no_env[] = {nullptr};
  for (int run = 0; run < 25; ++run) {
    const pid_t program = start_read_as_ordinary_user(home.path());
    ASSERT_GT(program, 0);
    // Processes come and go while the program lists them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(program, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(program, SIGKILL);
        ::waitpid(program, &status, 0);
        FAIL() << "the read did not end";
      }
      pid_t brief = -1;
      if (::posix_spawn(&brief, true_path, nullptr, nullptr, true_argv, no_env) == 0) {
        ::waitpid(brief, nullptr, 0);
      }
    }
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 134) << "run " << run;
  }
}

}  // namespace
}  // namespace mercavo
