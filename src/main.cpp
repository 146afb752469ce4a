// Program entry: reads the command line and runs one mode, or the desktop program, whose code
// (and GTK and WebKitGTK with it) is loaded from the library beside the program only then.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "lib/cli.hpp"
#include "platform/message_language.hpp"
#include "platform/program_module.hpp"

namespace {

constexpr const char* kDesktopModule = "mercavo-connector-desktop.so";
constexpr const char* kDesktopEntry = "mercavo_run_desktop";

int run_desktop(const std::vector<std::string>& args) {
  using Entry = int (*)(const std::vector<std::string>*);
  auto program = mercavo::platform::own_program_file();
  auto entry = program ? mercavo::platform::open_program_module(
                             program->parent_path() / kDesktopModule, kDesktopEntry)
                       : std::expected<void*, std::string>(std::unexpected(program.error()));
  if (!entry) {
    std::cerr << "No se pudo abrir la ventana del programa: " << entry.error() << "\n";
    return 101;
  }
  return reinterpret_cast<Entry>(*entry)(&args);
}

}  // namespace

int main(int argc, char** argv) {
  mercavo::platform::use_environment_message_language();
  std::vector<std::string> args(argv, argv + argc);
  const int code = mercavo::run_cli(args, std::cout, [&args] { return run_desktop(args); });
  // A mode may leave worker threads behind (the bridge worker never ends, the live engine's
  // loops are never joined): flush what was printed and end without running the static
  // destructors they may still use.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(code);
}
