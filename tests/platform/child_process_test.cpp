// The child-process runner on real programs: outputs read whole, exit codes, start failures and
// the time limit.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/child_process.hpp"
#include "platform/fake/fake_child_processes.hpp"

namespace mercavo::platform {
namespace {

using namespace std::chrono_literals;

// Only the program and arguments are set; every other field keeps its default.
ChildRequest request_for(std::string program, std::vector<std::string> args = {}) {
  ChildRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  return request;
}

// Scripts run through /bin/sh -c with a 5 s limit by default, so a child that hangs fails its test
// rather than blocking it.
ChildRequest shell(std::string script, std::chrono::milliseconds limit = 5s) {
  ChildRequest request = request_for("/bin/sh", {"-c", std::move(script)});
  request.time_limit = limit;
  return request;
}

// The two streams come back separately; an ordinary exit gives its code and no signal.
TEST(ChildProcesses, ReadsBothOutputsAndTheExitCode) {
  const auto result =
      system_child_processes().run(shell("printf 'uno\\n'; printf 'dos' >&2; exit 3"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "uno\n");
  EXPECT_EQ(result->err, "dos");
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_FALSE(result->signal);
}

TEST(ChildProcesses, OutputsLargerThanAPipeAreReadToTheEnd) {
  // 1 MiB on each stream at once: a runner that read one stream after the other would block.
  const auto result = system_child_processes().run(
      shell("head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero | tr '\\0' b >&2"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out.size(), 1048576u);
  EXPECT_EQ(result->err.size(), 1048576u);
  EXPECT_EQ(result->out.find_first_not_of('a'), std::string::npos);
}

// Output past the limit is cut to its first 10 bytes, and the run still succeeds.
TEST(ChildProcesses, OutputBeyondTheLimitIsDropped) {
  ChildRequest request = shell("head -c 100000 /dev/zero");
  request.output_limit = 10;
  const auto result = system_child_processes().run(request);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out.size(), 10u);
}

// The input is written and then closed, which lets cat reach end of file and exit.
TEST(ChildProcesses, InputIsHandedOverAndClosed) {
  ChildRequest request = request_for("cat");
  request.input = std::string("línea\n");
  const auto result = system_child_processes().run(request);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "línea\n");
  // Without input the child reads an empty standard input instead of ours.
  const auto empty = system_child_processes().run(request_for("cat"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->out, "");
}

// 4 MiB of input is far more than the child reads before exiting; the run must still return the
// child's exit code.
TEST(ChildProcesses, AChildThatStopsReadingItsInputDoesNotBlockTheRunner) {
  ChildRequest request = shell("exit 0");
  request.input = std::string(4 << 20, 'x');
  const auto result = system_child_processes().run(request);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
}

// The shell lists its own open descriptors; only 0, 1 and 2 may appear.
TEST(ChildProcesses, TheChildInheritsOnlyItsThreeStreams) {
  // A descriptor of ours left inheritable by mistake must not reach the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const auto result = system_child_processes().run(shell("ls /proc/$$/fd"));
  ::close(leaked);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "0\n1\n2\n");
}

// The message names the program and carries the system's error text and number.
TEST(ChildProcesses, AMissingProgramIsAStartFailure) {
  const auto by_path = system_child_processes().run(request_for("/no/existe/java"));
  ASSERT_FALSE(by_path);
  EXPECT_EQ(by_path.error(),
            "No se pudo ejecutar /no/existe/java: No such file or directory (os error 2)");
  const auto by_name = system_child_processes().run(request_for("programa-que-no-existe"));
  ASSERT_FALSE(by_name);
  EXPECT_TRUE(by_name.error().starts_with("No se pudo ejecutar programa-que-no-existe: "));
}

// The 300 ms limit is far shorter than the 30 s sleep, and finishing under 5 s shows the child was
// killed, not waited out.
TEST(ChildProcesses, AChildPastItsLimitIsKilledAndTheRunFails) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = system_child_processes().run(shell("echo antes; sleep 30", 300ms));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "/bin/sh no terminó en 300 ms; se detuvo.");
  EXPECT_LT(took, 5s);
}

// The backgrounded sleep outlives the 400 ms limit, so the run must end on the child's exit, not
// on the pipes closing.
TEST(ChildProcesses, AGrandchildHoldingThePipesDoesNotTurnAnEndedChildIntoAFailure) {
  // The child ends at once but leaves a process behind that keeps its output open.
  const auto result = system_child_processes().run(shell("sleep 5 & echo hecho", 400ms));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "hecho\n");
  EXPECT_EQ(result->exit_code, 0);
}

// A child killed by signal 9 has no exit code, only the signal.
TEST(ChildProcesses, AKilledChildReportsItsSignal) {
  const auto result = system_child_processes().run(shell("kill -9 $$"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->exit_code);
  EXPECT_EQ(result->signal, 9);
}

// The fake answers by program name, reports a scripted time-out with the request's limit in
// milliseconds, fails for unknown programs, and records all three requests, failed ones included.
TEST(FakeChildProcesses, AnswersAsScriptedAndKeepsTheRequests) {
  FakeChildProcesses fake;
  ChildResult java;
  java.exit_code = 0;
  java.err = "openjdk version \"17\"\n";
  fake.set_answer("java", java);
  fake.set_time_out("nft");
  ChildRequest nft = request_for("nft");
  nft.time_limit = 2s;
  EXPECT_EQ(fake.run(request_for("java", {"-version"}))->err, "openjdk version \"17\"\n");
  EXPECT_EQ(fake.run(nft).error(), "nft no terminó en 2000 ms; se detuvo.");
  EXPECT_FALSE(fake.run(request_for("otro")));
  ASSERT_EQ(fake.requests().size(), 3u);
  EXPECT_EQ(fake.requests()[0].args, std::vector<std::string>{"-version"});
}

}  // namespace
}  // namespace mercavo::platform
