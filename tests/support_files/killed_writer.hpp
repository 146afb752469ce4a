#pragma once
// Crash tests: a writer program is started, its announcements read from its standard output,
// and it is killed with SIGKILL after a chosen number of them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo::testing {

// Starts `argv` (argv[0] is the program's path) with the test's environment plus `extra_env`
// ("NAME=value", replacing a variable of the same name), hands each of its first `lines` output
// lines to `on_line`, then kills it with SIGKILL and reaps it. Records a test failure when the
// program cannot start or ends by itself before the kill.
void run_and_kill(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                  int lines, const std::function<void(std::string_view)>& on_line);

}  // namespace mercavo::testing
