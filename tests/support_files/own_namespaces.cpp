/*
 * Reruns the current gtest test inside new namespaces by starting the test binary itself under
 * unshare. An environment variable marks the rerun so it knows to run the body, and the outer run
 * turns the rerun's result into this test's result.
 */
#include "support_files/own_namespaces.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/child_process.hpp"

namespace mercavo::test {
namespace {

constexpr const char* kMarker = "MERCAVO_TEST_OWN_NAMESPACES";

}  // namespace

bool inside_own_namespaces() {
  return std::getenv(kMarker) != nullptr;
}

bool in_own_namespaces(const std::string& unshare_flags, const std::string& setup) {
  if (inside_own_namespaces()) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      fmt::format("--gtest_filter={}.{}", info->test_suite_name(), info->name());
  char exe[4096] = {};
  // The buffer starts zeroed and one byte is held back, because readlink adds no terminator.
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
    ADD_FAILURE() << "readlink /proc/self/exe";
    return false;
  }
  platform::ChildRequest request;
  request.program = "unshare";
  // The flags are split on spaces and empty pieces are skipped, so "-n  -m" gives "-n" and "-m".
  for (std::size_t start = 0; start < unshare_flags.size();) {
    const std::size_t end = std::min(unshare_flags.find(' ', start), unshare_flags.size());
    if (end > start) request.args.push_back(unshare_flags.substr(start, end - start));
    start = end + 1;
  }
  // sh receives the executable as $0 and the filter as $1. `setup` runs inside the new namespaces,
  // and set -e stops the script before the exec if any setup command fails.
  const std::string script = fmt::format("set -e; {}; exec env {}=1 \"$0\" \"$1\"", setup, kMarker);
  request.args.insert(request.args.end(), {"sh", "-c", script, exe, filter});
  request.time_limit = std::chrono::minutes(4);
  const auto result = platform::system_child_processes().run(request);
  if (!result) {
    ADD_FAILURE() << result.error();
    return false;
  }
  // A non-zero exit whose standard error contains "unshare failed" marks the test as skipped
  // rather than failed.
  if (result->exit_code != 0 && result->err.find("unshare failed") != std::string::npos) {
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, "no se pueden crear espacios de nombres aquí",
                      ::testing::TestPartResult::kSkip);
    return false;
  }
  EXPECT_EQ(result->exit_code, 0) << result->out << result->err;
  EXPECT_NE(result->out.find("[  PASSED  ] 1 test"), std::string::npos) << result->out;
  // The outer run always returns false, so the caller's test body ends there.
  return false;
}

}  // namespace mercavo::test
