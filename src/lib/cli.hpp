#pragma once
// The program's command line: which mode a list of arguments asks for, and the modes without a
// window. A mode prints its result as UTF-8 lines, each ending in a line feed.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "capture/pos_window_reader.hpp"

namespace mercavo {

enum class CliMode {
  Diagnose,   // --diagnose [PROGRAM]
  PrintTest,  // --print-test [PRINTER]
  Link,       // --link [CODE]
  TestSale,   // --test-sale
  Headless,   // --serve, --serve-test-sale
  OcrImage,   // --ocr-image [PATH] [PROGRAM]
  Read,       // --read [PROGRAM] [METHOD]
  Windowed,   // no switch: the desktop program
};

struct CliChoice {
  CliMode mode = CliMode::Windowed;
  std::string matched_switch;  // the switch as written; empty for the desktop program
  // Operands with their defaults applied; the second stays absent when the mode has no default
  // for it (the reading method).
  std::string first;
  std::optional<std::string> second;
  bool test_sales = false;  // --serve-test-sale occurs anywhere
};

// The first switch in precedence order that equals a whole argument anywhere in `args` (the
// program path first) wins; its operands are the next two arguments, whatever they are.
CliChoice choose_cli_mode(const std::vector<std::string>& args);

// One read of the POS window of `program`, printed as the pretty window read and a line feed.
void run_read_mode(ReaderServices& services, std::ostream& out, const std::string& program,
                   const std::optional<std::string>& method);

// OCR of the picture file at `path` read with the parse profile of `program`, printed as the
// pretty result and a line feed, or "Falló: " and the error.
void run_ocr_image_mode(std::ostream& out, const std::string& path, const std::string& program);

// Runs the chosen mode on the system's services. Returns the process's exit code: 0 after every
// command-line mode that ran, successful or not; for the desktop program (no switch), what
// `windowed` returns. The modes never touch the desktop: they run without a display or a
// session bus.
int run_cli(const std::vector<std::string>& args, std::ostream& out,
            const std::function<int()>& windowed);

}  // namespace mercavo
