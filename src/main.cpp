// Program entry: reads the command line and runs one mode, or the desktop program.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "lib/cli.hpp"
#include "platform/message_language.hpp"
#include "shell/windowed_start.hpp"

int main(int argc, char** argv) {
  mercavo::platform::use_environment_message_language();
  std::vector<std::string> args(argv, argv + argc);
  const int code =
      mercavo::run_cli(args, std::cout, [&args] { return mercavo::run_windowed_app(args); });
  // A mode may leave worker threads behind (the bridge worker never ends, the live engine's
  // loops are never joined): flush what was printed and end without running the static
  // destructors they may still use.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(code);
}
