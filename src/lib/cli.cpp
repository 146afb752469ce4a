/*
 * Chooses a command-line mode from a switch table ordered by precedence, then runs that mode.
 * choose_cli_mode checks each switch row against every argument, so a higher row wins wherever it
 * stands in the list. It takes the next two arguments as operands and fills any missing one from
 * the row's defaults. run_cli then calls the mode's runner and returns 0 for each mode; when no
 * switch matched, it returns whatever the `windowed` callback returns.
 */
#include "lib/cli.hpp"

#include <array>

#include "capture/ocr_image.hpp"
#include "capture/screen_recognizer.hpp"
#include "capture/window_capture.hpp"
#include "lib/diagnose_modes.hpp"
#include "lib/live_modes.hpp"
#include "platform/heap_use.hpp"
#include "records/builtin_profiles.hpp"
#include "records/window_read_json.hpp"

namespace mercavo {
namespace {

struct SwitchRow {
  CliMode mode;
  std::string_view name;
  std::string_view alternative;  // a second spelling of the same row, or empty
  // Applied only when the operand is missing. A nullopt leaves `first` empty and `second` absent,
  // while "" makes `second` present but empty.
  std::optional<std::string_view> first_default;
  std::optional<std::string_view> second_default;
};

// In order of precedence.
constexpr std::array<SwitchRow, 7> kSwitches{{
    {CliMode::Diagnose, "--diagnose", "", "sicar", std::nullopt},
    {CliMode::PrintTest, "--print-test", "", "", std::nullopt},
    {CliMode::Link, "--link", "", "", std::nullopt},
    {CliMode::TestSale, "--test-sale", "", std::nullopt, std::nullopt},
    {CliMode::Headless, "--serve", "--serve-test-sale", std::nullopt, std::nullopt},
    {CliMode::OcrImage, "--ocr-image", "", "", "sicar"},
    {CliMode::Read, "--read", "", "sicar", std::nullopt},
}};

}  // namespace

// Example: {prog, --read, --diagnose} gives Diagnose, because its row is checked first, and its
// first operand is "sicar" because nothing follows the switch. {prog, --diagnose, --read} gives
// Diagnose with first "--read".
CliChoice choose_cli_mode(const std::vector<std::string>& args) {
  CliChoice choice;
  for (const auto& row : kSwitches) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const bool matches =
          args[i] == row.name || (!row.alternative.empty() && args[i] == row.alternative);
      if (!matches) continue;
      choice.mode = row.mode;
      choice.matched_switch = args[i];
      if (i + 1 < args.size()) {
        choice.first = args[i + 1];
      } else if (row.first_default) {
        choice.first = std::string(*row.first_default);
      }
      if (i + 2 < args.size()) {
        choice.second = args[i + 2];
      } else if (row.second_default) {
        choice.second = std::string(*row.second_default);
      }
      // Set for whichever switch matched, wherever --serve-test-sale stands; when no switch
      // matches, this line is never reached and the flag stays false.
      for (const auto& arg : args) {
        if (arg == "--serve-test-sale") choice.test_sales = true;
      }
      return choice;
    }
  }
  // No switch matched: the result is Windowed with an empty matched_switch.
  return choice;
}

void run_read_mode(ReaderServices& services, std::ostream& out, const std::string& program,
                   const std::optional<std::string>& method) {
  (void)set_dpi_awareness();
  // The engines are made while the window is found and captured.
  services.recognizer.prepare();
  // The parse profile comes from the program name alone.
  const GridProfile profile = parse_profile_for_program(program);
  const WindowRead read =
      read_pos_window(services, program, method, profile, program == "sicar", std::nullopt, false);
  out << window_read_pretty_text(read) << '\n';
}

void run_ocr_image_mode(std::ostream& out, const std::string& path, const std::string& program) {
  platform::reuse_freed_memory();
  (void)set_dpi_awareness();
  print_ocr_image_result(out, run_ocr_image_cli(path, program));
}

int run_cli(const std::vector<std::string>& args, std::ostream& out,
            const std::function<int()>& windowed) {
  const CliChoice choice = choose_cli_mode(args);
  if (choice.mode == CliMode::Diagnose) {
    run_diagnose_mode(out, choice.first);
    return 0;
  }
  if (choice.mode == CliMode::PrintTest) {
    run_print_test_mode(out, choice.first);
    return 0;
  }
  if (choice.mode == CliMode::OcrImage) {
    run_ocr_image_mode(out, choice.first, choice.second.value_or("sicar"));
    return 0;
  }
  if (choice.mode == CliMode::Read) {
    // The system services are built only for the read mode.
    ReaderServices services = system_reader_services();
    run_read_mode(services, out, choice.first, choice.second);
    return 0;
  }
  if (choice.mode == CliMode::Link) {
    run_link_mode(out, choice.first);
    return 0;
  }
  if (choice.mode == CliMode::TestSale) {
    run_test_sale_mode(out);
    return 0;
  }
  if (choice.mode == CliMode::Headless) {
    run_headless_mode(out, choice.test_sales);
    return 0;
  }
  // Reached only when no switch matched; its result becomes the exit code.
  return windowed();
}

}  // namespace mercavo
