#pragma once
// Scripted results of child processes, for tests that hand them to a fake runner.

#include <optional>
#include <string>

#include "platform/child_process.hpp"

namespace mercavo::testing {

// A child that ended with `code` (none: killed by a signal) after printing `out`.
inline platform::ChildResult exited(std::optional<int> code, std::string out = {}) {
  platform::ChildResult r;
  r.exit_code = code;
  r.out = std::move(out);
  return r;
}

}  // namespace mercavo::testing
