#pragma once
// The writer programs' side of the crash tests: the data folder from the command line and an
// announcement written straight to standard output once a step has completed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace mercavo::testing {

// The single argument, the data folder; otherwise the usage line on standard error and exit 2.
inline std::filesystem::path writer_folder(int argc, char** argv, std::string_view program) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %.*s CARPETA\n", static_cast<int>(program.size()), program.data());
    std::exit(2);
  }
  return argv[1];
}

// One line, unbuffered, so that a kill right after it never loses it; exits 3 when the reader
// is gone.
inline void announce(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

}  // namespace mercavo::testing
