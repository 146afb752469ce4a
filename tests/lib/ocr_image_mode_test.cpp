// The "--ocr-image" mode as the program entry runs it.

#include <gtest/gtest.h>

#include <sstream>

#include "lib/cli.hpp"

namespace mercavo {
namespace {

// Each case runs the entry point on an in-memory stream and must get exactly one "Falló" line and
// exit code 0. This holds with no path given, with an extra program name after the path, and with
// another option before the mode: "/" is a directory, so it gives os error 21.
TEST(OcrImageMode, PrintsOneFalloLineForAPictureThatCannotBeOpened) {
  const struct {
    std::vector<std::string> args;
    std::string printed;
  } cases[] = {
      {{"mercavo", "--ocr-image"}, "Falló: No such file or directory (os error 2)\n"},
      {{"mercavo", "--ocr-image", "/no/existe/venta.png", "eleventa"},
       "Falló: No such file or directory (os error 2)\n"},
      {{"mercavo", "--read", "--ocr-image", "/"}, "Falló: Is a directory (os error 21)\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    // The callback stands for starting the desktop program. The mode must never reach it, so
    // calling it fails the test, and its 1 would also fail the exit-code check.
    EXPECT_EQ(run_cli(c.args, out,
                      [] {
                        ADD_FAILURE() << "the desktop program started";
                        return 1;
                      }),
              0);
    EXPECT_EQ(out.str(), c.printed);
  }
}

}  // namespace
}  // namespace mercavo
