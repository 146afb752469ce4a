#include "lan/firewall.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fake/fake_child_processes.hpp"
#include "support_files/child_results.hpp"

namespace mercavo {
namespace {

using testing::exited;

// A runner that answers with a fixed exit code (or failure) and keeps, for each run, the
// request and the script file's text as it stood while the child ran.
class ScriptReadingRunner final : public platform::ChildProcesses {
 public:
  std::expected<platform::ChildResult, std::string> answer = exited(0);
  std::vector<platform::ChildRequest> requests;
  std::vector<std::string> scripts;
  std::vector<std::filesystem::path> script_paths;

  std::expected<platform::ChildResult, std::string> run(
      const platform::ChildRequest& request) override {
    requests.push_back(request);
    if (request.args.size() >= 2 && request.args[request.args.size() - 2] == "-f") {
      std::filesystem::path path = request.args.back();
      script_paths.push_back(path);
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      scripts.push_back(text.str());
    }
    return answer;
  }
};

TEST(Firewall, AllowLoadsTheFixedScriptFromAPrivateFileThenRemovesIt) {
  ScriptReadingRunner runner;
  FirewallOptions options;
  options.children = &runner;
  options.elevate = false;
  ASSERT_TRUE(firewall_allow_body(options));
  ASSERT_EQ(runner.requests.size(), 1u);
  EXPECT_EQ(runner.requests[0].program, "/usr/sbin/nft");
  EXPECT_EQ(runner.requests[0].time_limit, options.allow_limit);
  ASSERT_EQ(runner.scripts.size(), 1u);
  EXPECT_EQ(runner.scripts[0], firewall_rule_script());
  EXPECT_FALSE(std::filesystem::exists(runner.script_paths[0]));
  EXPECT_FALSE(std::filesystem::exists(runner.script_paths[0].parent_path()));
  // The script starts by deleting the table: a second load replaces the rules.
  EXPECT_TRUE(firewall_rule_script().starts_with(
      "table inet mercavo_connector\ndelete table inet mercavo_connector\n"));
}

TEST(Firewall, ElevationThroughPkexecAndItsOutcomesTable) {
  struct Case {
    std::expected<platform::ChildResult, std::string> answer;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {exited(0), std::nullopt},
      {exited(126), std::string(kFirewallCancelledText)},
      {exited(127), std::string(kFirewallCancelledText)},
      {exited(1), "Windows no aceptó la regla del firewall (código 1)."},
      {exited(std::nullopt), "Windows no aceptó la regla del firewall (código -1)."},
      {std::unexpected("No se pudo ejecutar pkexec: No such file or directory (os error 2)"),
       "No se pudo abrir PowerShell: No se pudo ejecutar pkexec: No such file or directory (os "
       "error 2)"},
      {std::unexpected(platform::child_time_out_text("pkexec", std::chrono::minutes(2))),
       platform::child_time_out_text("pkexec", std::chrono::minutes(2))},
  };
  for (const Case& c : cases) {
    ScriptReadingRunner runner;
    runner.answer = c.answer;
    FirewallOptions options;
    options.children = &runner;
    options.elevate = true;
    auto result = firewall_allow_body(options);
    EXPECT_EQ(result.has_value(), !c.error.has_value());
    if (!result) {
      EXPECT_EQ(result.error(), c.error);
    }
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(runner.requests[0].program, "pkexec");
    EXPECT_EQ(runner.requests[0].args.at(0), "/usr/sbin/nft");
  }
}

TEST(Firewall, StatusIsFalseWhenNftFailsOrShowsSomethingElse) {
  platform::FakeChildProcesses children;
  FirewallOptions options;
  options.children = &children;
  EXPECT_FALSE(firewall_status_body(options));  // nft missing
  children.set_answer("/usr/sbin/nft", exited(1));
  EXPECT_FALSE(firewall_status_body(options));  // no such table
  children.set_answer("/usr/sbin/nft", exited(0, "no json"));
  EXPECT_FALSE(firewall_status_body(options));
  children.set_answer("/usr/sbin/nft", exited(0, R"({"nftables": [
      {"table": {"family": "inet", "name": "mercavo_connector"}},
      {"chain": {"name": "input", "type": "filter", "hook": "input", "policy": "accept"}}]})"));
  EXPECT_FALSE(firewall_status_body(options));  // a table without the rules
  children.set_time_out("/usr/sbin/nft");
  EXPECT_FALSE(firewall_status_body(options));
  EXPECT_EQ(children.requests().back().time_limit, options.status_limit);
}

}  // namespace
}  // namespace mercavo
