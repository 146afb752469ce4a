// Children started and left: the call returns while the child still runs, the child gets its
// arguments untouched, and once it ends it is reaped (no zombie is left behind).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The state letter of /proc/PID/stat ('Z' for a zombie); none once the process is gone.
std::optional<char> process_state(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

template <class Pred>
bool within(std::chrono::milliseconds limit, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ChildStart, ReturnsAtOnceAndReapsTheChildWhenItEnds) {
  testing::TempFolder folder;
  const fs::path gate = folder / "gate";
  const fs::path pid_file = folder / "pid";
  const fs::path seen = folder / "seen";
  // The child writes its pid and argument, then waits for the test to open the gate.
  ChildRequest request;
  request.program = "/bin/sh";
  request.args = {"-c",
                  "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; printf '%s' \"$3\" > \"$4\"; "
                  "while [ ! -e \"$2\" ]; do sleep 0.01; done",
                  "sh",
                  pid_file.string(),
                  gate.string(),
                  "carpeta con 'comillas' y $HOME",
                  seen.string()};
  ASSERT_TRUE(system_child_processes().start_detached(request).has_value());

  ASSERT_TRUE(within(10s, [&] { return fs::exists(pid_file); }));
  const std::string pid = read_text(pid_file).substr(0, read_text(pid_file).find('\n'));
  // Still running: the call did not wait for it.
  const auto running = process_state(pid);
  ASSERT_TRUE(running.has_value());
  EXPECT_NE(*running, 'Z');
  EXPECT_TRUE(within(10s, [&] { return read_text(seen) == "carpeta con 'comillas' y $HOME"; }));

  std::ofstream(gate) << "1";
  // Once it ends, the runner reaps it: the process disappears instead of lingering as a zombie.
  EXPECT_TRUE(within(10s, [&] { return !process_state(pid).has_value(); }))
      << "state " << process_state(pid).value_or('?');
}

TEST(ChildStart, AProgramThatCannotBeStartedIsAnError) {
  ChildRequest request;
  request.program = "programa-que-no-existe-en-ningun-lado";
  const auto started = system_child_processes().start_detached(request);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(),
            "No se pudo ejecutar programa-que-no-existe-en-ningun-lado: No such file or "
            "directory (os error 2)");
}

}  // namespace
}  // namespace mercavo::platform
