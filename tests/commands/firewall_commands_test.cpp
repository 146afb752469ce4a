// The firewall commands with the real firewall bodies over a scripted child runner (the rules
// themselves are proven inside a network namespace by the firewall's own tests): the command runs
// the body, answers what it gives and logs it.

#include <gtest/gtest.h>

#include "command_world.hpp"
#include "lan/firewall.hpp"

namespace mercavo {
namespace {

using testing::CommandWorld;

// Every program the body runs ends with the same exit code and no output.
class SameAnswerRunner final : public platform::ChildProcesses {
 public:
  explicit SameAnswerRunner(std::optional<int> exit_code) : exit_code_(exit_code) {}
  std::expected<platform::ChildResult, std::string> run(
      const platform::ChildRequest& request) override {
    std::lock_guard lock(mutex_);
    ++runs_;
    if (!exit_code_) {
      return std::unexpected("No se pudo ejecutar " + request.program +
                             ": No such file or directory (os error 2)");
    }
    platform::ChildResult result;
    result.exit_code = exit_code_;
    return result;
  }
  int runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  std::mutex mutex_;
  std::optional<int> exit_code_;
  int runs_ = 0;
};

TEST(FirewallCommands, TheBodiesOutcomeIsTheAnswer) {
  for (const std::optional<int> exit_code : {std::optional<int>(), std::optional<int>(0),
                                             std::optional<int>(1), std::optional<int>(126)}) {
    SCOPED_TRACE(exit_code ? std::to_string(*exit_code) : "no start");
    SameAnswerRunner runner(exit_code);
    FirewallOptions options;
    options.children = &runner;
    options.elevate = exit_code == 126;
    const bool status = firewall_status_body(options);
    const auto allowed = firewall_allow_body(options);
    const int direct_runs = runner.runs();
    ASSERT_GT(direct_runs, 0);

    CommandWorld w;
    w.services.bodies.firewall_status = [&] { return firewall_status_body(options); };
    w.services.bodies.firewall_allow = [&] { return firewall_allow_body(options); };
    auto status_answer = w.call("firewall_status");
    ASSERT_TRUE(status_answer->wait());
    EXPECT_EQ(status_answer->text, status ? "true" : "false");
    auto allow_answer = w.call("firewall_allow");
    ASSERT_TRUE(allow_answer->wait());
    if (allowed) {
      EXPECT_EQ(allow_answer->json(), nullptr);
      EXPECT_EQ(w.log_texts().back(),
                "INFO Firewall del sistema: se permitió el Connector en redes privadas");
    } else {
      EXPECT_EQ(allow_answer->failure(), allowed.error());
      EXPECT_EQ(w.log_texts().back(), "WARN Firewall del sistema: " + allowed.error());
    }
    EXPECT_EQ(runner.runs(), 2 * direct_runs) << "the commands ran the same bodies";
  }
}

}  // namespace
}  // namespace mercavo
