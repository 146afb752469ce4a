#pragma once
// Scripted results of child processes, for tests that hand them to a fake runner.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace mercavo::testing {

// A child that ended with `code` (none: killed by a signal) after printing `out`.
inline platform::ChildResult exited(std::optional<int> code, std::string out = {}) {
  platform::ChildResult r;
  r.exit_code = code;
  r.out = std::move(out);
  return r;
}

// A runner whose answers come from the test, by the whole command line (the program, then its
// arguments); every request is kept. For one thread at a time.
class ScriptedRunner final : public platform::ChildProcesses {
 public:
  using Answer = std::expected<platform::ChildResult, std::string>;
  std::function<Answer(const std::vector<std::string>&)> answer;
  std::vector<platform::ChildRequest> requests;

  Answer run(const platform::ChildRequest& request) override {
    requests.push_back(request);
    std::vector<std::string> line{request.program};
    line.insert(line.end(), request.args.begin(), request.args.end());
    return answer(line);
  }
  std::vector<std::vector<std::string>> lines() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : requests) {
      std::vector<std::string> line{r.program};
      line.insert(line.end(), r.args.begin(), r.args.end());
      out.push_back(line);
    }
    return out;
  }
};

// The runner's answer for a program that is not installed.
inline std::expected<platform::ChildResult, std::string> not_installed(const std::string& program) {
  return std::unexpected("No se pudo ejecutar " + program +
                         ": No such file or directory (os error 2)");
}

}  // namespace mercavo::testing
