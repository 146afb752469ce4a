// Program entry: reads the command line and runs one mode.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "lib/cli.hpp"
#include "platform/message_language.hpp"

int main(int argc, char** argv) {
  mercavo::platform::use_environment_message_language();
  std::vector<std::string> args(argv, argv + argc);
  const int code = mercavo::run_cli(args, std::cout);
  // A mode may leave worker threads behind (the bridge worker never ends): flush what was
  // printed and end without running the static destructors they may still use.
  std::cout.flush();
  std::_Exit(code);
}
