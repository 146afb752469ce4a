#pragma once
// A program of the test's own, found first on PATH for the object's life: a shell script in a
// fresh folder that prints what the test gives it on its standard output and error (bytes as
// they are, from files beside it) and exits with the test's code, keeping the arguments it was
// started with. The program that runs it looks it up by its bare name, as it would the real one.
// PATH is the process's: make the object before any thread that starts programs runs, and let it
// go after they have ended.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support_files/temp_folder.hpp"

namespace mercavo::testing {

class StandInOnPath {
 public:
  explicit StandInOnPath(const std::string& name) {
    if (const char* path = ::getenv("PATH")) old_path_ = path;
    const std::filesystem::path program = folder_ / name;
    std::ofstream(program) << "#!/bin/sh\n"
                           << "here=$(dirname \"$0\")\n"
                           << "printf '%s\\n' \"$@\" > \"$here/args\"\n"
                           << "cat \"$here/out\"\n"
                           << "cat \"$here/err\" >&2\n"
                           << "exit $(cat \"$here/code\")\n";
    ::chmod(program.c_str(), 0755);
    answer(0);
    ::setenv("PATH", (folder_.path().string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(),
             1);
  }
  ~StandInOnPath() {
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  StandInOnPath(const StandInOnPath&) = delete;
  StandInOnPath& operator=(const StandInOnPath&) = delete;

  // What the next runs print and the code they exit with.
  void answer(int code, const std::string& err = {}, const std::string& out = {}) {
    std::ofstream(folder_ / "code") << code;
    std::ofstream(folder_ / "err", std::ios::binary) << err;
    std::ofstream(folder_ / "out", std::ios::binary) << out;
    std::filesystem::remove(folder_ / "args");
  }

  // The arguments of the last run; none when it did not run.
  std::optional<std::vector<std::string>> last_args() const {
    std::ifstream in(folder_ / "args");
    if (!in) return std::nullopt;
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

 private:
  TempFolder folder_;
  std::optional<std::string> old_path_;
};

}  // namespace mercavo::testing
