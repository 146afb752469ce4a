// The firewall commands with the real firewall bodies over a scripted child runner (the rules
// themselves are proven inside a network namespace by the firewall's own tests): the command runs
// the body, answers what it gives and logs it.

#include <gtest/gtest.h>

#include <condition_variable>

#include "command_world.hpp"
#include "gate.hpp"
#include "lan/firewall.hpp"
#include "support_files/stand_in_program.hpp"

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

// A refused elevation reaches the page and the log with pkexec's own reason: the real body, the
// real runner, and a pkexec found first on PATH.
TEST(FirewallCommands, ARefusedElevationCarriesPkexecsReason) {
  testing::StandInOnPath pkexec("pkexec");
  pkexec.answer(127, "Error executing command as another user: No authentication agent found.\n");
  FirewallOptions options;
  options.elevate = true;
  options.helper_program = "/opt/mercavo/mercavo-firewall";
  const std::string refusal =
      "No se pudo obtener el permiso de administrador. El sistema respondió: Error executing "
      "command as another user: No authentication agent found.";
  {
    CommandWorld w;
    w.services.bodies.firewall_allow = [&] { return firewall_allow_body(options); };
    auto refused = w.call("firewall_allow");
    ASSERT_TRUE(refused->wait());
    EXPECT_EQ(refused->failure(), refusal);
    EXPECT_EQ(w.log_texts().back(), "WARN Firewall del sistema: " + refusal);

    pkexec.answer(126, "Error executing command as another user: Request dismissed\n");
    auto dismissed = w.call("firewall_allow");
    ASSERT_TRUE(dismissed->wait());
    EXPECT_EQ(dismissed->failure(), kFirewallCancelledText);
  }  // the dispatcher's threads end before PATH goes back
}

using test::Gate;
using test::OpenAtEnd;

// While the administrator prompt is open (the body holds at a door), a second firewall_allow is
// answered at once and opens none, also once the first call has been answered with its time-out
// while the prompt stays up. When the prompt is answered the next call opens one again; a body
// that crashes gives the turn back too.
TEST(FirewallCommands, OneAdministratorPromptAtATime) {
  const std::string busy =
      "Ya hay una ventana de permiso de administrador abierta. Respóndela antes de volver a "
      "intentarlo.";
  Gate door;
  CommandWorld w;
  std::atomic<bool> crash{false};
  w.services.bodies.firewall_allow = [&]() -> std::expected<void, std::string> {
    door.pass();
    if (crash) throw std::runtime_error("sin permiso");
    return {};
  };
  w.services.bodies.firewall_status = [] { return false; };
  OpenAtEnd open_at_end(door);

  auto first = w.call("firewall_allow");
  ASSERT_TRUE(door.wait_entered(1));
  for (int i = 0; i < 3; ++i) {
    auto second = w.call("firewall_allow");
    ASSERT_TRUE(second->wait());  // no virtual time passes: answered on the spot
    EXPECT_EQ(second->failure(), busy);
  }
  EXPECT_EQ(door.entered(), 1);
  EXPECT_FALSE(first->answered());
  auto status = w.call("firewall_status");  // the status is not held back
  ASSERT_TRUE(status->wait());
  EXPECT_EQ(status->text, "false");

  // The first call reaches its limit; its prompt is still open.
  w.clock.advance(w.services.limits.firewall_allow);
  ASSERT_TRUE(first->wait());
  EXPECT_EQ(first->failure(), "El firewall del sistema no contestó en " +
                                  std::to_string(w.services.limits.firewall_allow.count() / 1000) +
                                  " s.");
  auto meanwhile = w.call("firewall_allow");
  ASSERT_TRUE(meanwhile->wait());
  EXPECT_EQ(meanwhile->failure(), busy);
  EXPECT_EQ(door.entered(), 1);

  // The user answers the prompt: the body returns, and the next call opens one.
  door.open();
  ASSERT_TRUE(CommandWorld::eventually(
      [&] { return w.log_texts().back().find("terminó") != std::string::npos; }));
  auto next = w.call("firewall_allow");
  ASSERT_TRUE(next->wait());
  EXPECT_EQ(next->json(), nullptr);
  EXPECT_EQ(door.entered(), 2);

  crash = true;
  auto crashed = w.call("firewall_allow");
  ASSERT_TRUE(crashed->wait());
  EXPECT_NE(crashed->failure().find("sin permiso"), std::string::npos);
  crash = false;
  auto after_crash = w.call("firewall_allow");
  ASSERT_TRUE(after_crash->wait());
  EXPECT_EQ(after_crash->json(), nullptr);
  EXPECT_EQ(door.entered(), 4);
}

}  // namespace
}  // namespace mercavo
