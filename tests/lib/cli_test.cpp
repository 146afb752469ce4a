// The command line: which mode a list of arguments asks for, and the one-read mode's output.

#include "lib/cli.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_java_bridge.hpp"
#include "platform/fake/fake_processes.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/fake_ui_automation.hpp"
#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

using Args = std::vector<std::string>;

// Each case gives the expected mode and operands. Some cases pin down these rules: the word after
// a switch is its operand even when it is itself a switch, and matching is exact and
// case-sensitive. Element 0 is examined as well.
TEST(ChooseCliMode, FirstSwitchInPrecedenceOrderWins) {
  struct Case {
    std::string label;
    Args args;
    CliMode mode;
    std::string first;
    std::optional<std::string> second;
  };
  const Case cases[] = {
      {"no switch", {"mercavo"}, CliMode::Windowed, "", std::nullopt},
      {"--hidden is no mode", {"mercavo", "--hidden"}, CliMode::Windowed, "", std::nullopt},
      {"--read alone", {"mercavo", "--read"}, CliMode::Read, "sicar", std::nullopt},
      {"--read with program and method",
       {"mercavo", "--read", "eleventa", "window"},
       CliMode::Read,
       "eleventa",
       "window"},
      {"--read with a third operand", {"x", "--read", "a", "b", "c"}, CliMode::Read, "a", "b"},
      {"--diagnose then --read diagnoses the program named --read",
       {"mercavo", "--diagnose", "--read"},
       CliMode::Diagnose,
       "--read",
       std::nullopt},
      {"--read then --diagnose diagnoses sicar",
       {"mercavo", "--read", "--diagnose"},
       CliMode::Diagnose,
       "sicar",
       std::nullopt},
      {"--test-sale before --serve",
       {"m", "--serve", "--test-sale"},
       CliMode::TestSale,
       "",
       std::nullopt},
      {"--ocr-image defaults", {"m", "--ocr-image"}, CliMode::OcrImage, "", "sicar"},
      {"--ocr-image with a path",
       {"m", "--ocr-image", "a.png"},
       CliMode::OcrImage,
       "a.png",
       "sicar"},
      {"--ocr-image wins over --read",
       {"m", "--read", "--ocr-image", "p"},
       CliMode::OcrImage,
       "p",
       "sicar"},
      {"--link without a code", {"m", "--link"}, CliMode::Link, "", std::nullopt},
      {"--print-test", {"m", "--print-test", "Caja"}, CliMode::PrintTest, "Caja", std::nullopt},
      {"other capitals are no switch", {"m", "--READ"}, CliMode::Windowed, "", std::nullopt},
      {"a value attached by an equals sign is no switch",
       {"m", "--read=sicar"},
       CliMode::Windowed,
       "",
       std::nullopt},
      {"the program path itself is looked at", {"--read"}, CliMode::Read, "sicar", std::nullopt},
  };
  // Mode and both operands are checked separately, with the case's label in each message.
  for (const auto& c : cases) {
    const CliChoice got = choose_cli_mode(c.args);
    EXPECT_EQ(got.mode, c.mode) << c.label;
    EXPECT_EQ(got.first, c.first) << c.label;
    EXPECT_EQ(got.second, c.second) << c.label;
  }
}

// test_sales is set by either --serve followed by --serve-test-sale or by --serve-test-sale alone.
// --serve alone leaves it false.
TEST(ChooseCliMode, ServeWithTestSalesWhenEitherSpellingAsksForThem) {
  const CliChoice plain = choose_cli_mode({"m", "--serve"});
  EXPECT_EQ(plain.mode, CliMode::Headless);
  EXPECT_FALSE(plain.test_sales);
  const CliChoice both = choose_cli_mode({"m", "--serve", "--serve-test-sale"});
  EXPECT_EQ(both.mode, CliMode::Headless);
  EXPECT_TRUE(both.test_sales);
  EXPECT_TRUE(choose_cli_mode({"m", "--serve-test-sale"}).test_sales);
}

// For argument lists that choose no mode, run_cli calls the callback exactly once, returns its
// result unchanged and writes nothing to out.
TEST(RunCli, WithoutASwitchTheDesktopProgramRunsAndGivesTheExitCode) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"m"}, {"m", "--hidden"}, {"m", "--READ"}, {"m", "--read=x"}}) {
    std::ostringstream out;
    int started = 0;
    // The callback returns 101, an exit code no other path gives, so passing it through is
    // visible.
    EXPECT_EQ(run_cli(args, out,
                      [&] {
                        ++started;
                        return 101;
                      }),
              101);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(out.str(), "");
  }
}

// Provides one fake window with a title, pid, frame and colour. The recognizer's default output is
// a single line with an item and a price.
class ReadMode : public ::testing::Test {
 protected:
  ReadMode() {
    platform::FakeWindow pos;
    pos.handle = platform::WindowHandle{0x10};
    pos.title = "SICAR eleventa";
    pos.pid = 9;
    pos.frame = {0, 0, 1501, 700};
    pos.colour = {250, 240, 230};
    desktop_.set_windows({pos});
    // Words that show no sale table.
    recognizer_.set_default(std::vector<platform::OcrLine>{
        {{{"Chicle", 10, 10, 50, 14}, {"$12.00", 100, 10, 50, 14}}}});
  }

  // Runs the read mode with no second operand and keeps the raw text in text_ for checks on its
  // format. parse throws on anything that is not one JSON value, which fails the test.
  nlohmann::json read(const std::string& program) {
    std::ostringstream out;
    run_read_mode(services_, out, program, std::nullopt);
    text_ = out.str();
    return nlohmann::json::parse(text_);
  }

  platform::VirtualClock clock_;
  // desktop_ keeps clock_'s address and worker_ uses bridge_, environment_ and clock_. Members are
  // initialised in declaration order, so each of these must stay below what it uses.
  platform::FakeDesktop desktop_{&clock_};
  platform::FakeProcesses processes_;
  platform::FakeUiAutomation automation_;
  platform::FakeTextRecognizer recognizer_;
  FrameCache cache_;
  platform::FakeJavaBridgeLoader bridge_{clock_};  // no library: every bridge read fails
  platform::FakeEnvironment environment_;
  JabWorker worker_{bridge_, environment_, clock_};
  std::string text_;
  // services_ takes references to the fakes and a callback returning worker_. It is declared last,
  // so everything it refers to already exists.
  ReaderServices services_{
      desktop_,    processes_, automation_, clock_,
      recognizer_, cache_,     bridge_,     [this]() -> JabWorker& { return worker_; }};
};

// The output is JSON indented by two spaces, starting with the "at" member.
TEST_F(ReadMode, PrintsThePrettyReadAndOneLineFeed) {
  const nlohmann::json got = read("eleventa");
  ASSERT_FALSE(text_.empty());
  EXPECT_EQ(text_.back(), '\n');
  // The last character is a newline and the one before is not, so exactly one line feed ends the
  // output.
  EXPECT_NE(text_[text_.size() - 2], '\n');
  EXPECT_EQ(text_.substr(0, 9), "{\n  \"at\":");
  EXPECT_EQ(got["program"], "eleventa");
  EXPECT_EQ(got["window"], "SICAR eleventa");
  EXPECT_EQ(got["method"], "OCR · captura printwindow");
  // Without the pause flag the parsed cart is the read's cart.
  EXPECT_TRUE(got["paused"].is_null());
  ASSERT_TRUE(got["cart"].is_object());
}

// The lowercase key gets a pause message and no parsed cart.
TEST_F(ReadMode, TheSicarKeyPassesThePauseFlagOn) {
  const nlohmann::json got = read("sicar");
  EXPECT_EQ(got["paused"], "Pausado: no se ve la pantalla de venta de SICAR (la tabla y el total)");
  EXPECT_TRUE(got["cart"].is_null());
  // Another spelling of the key finds no window and pauses nothing.
  const nlohmann::json upper = read("SICAR");
  EXPECT_TRUE(upper["paused"].is_null());
  EXPECT_EQ(upper["error"],
            "No se encontró la ventana de El programa. Deja el programa abierto y visible.");
}

}  // namespace
}  // namespace mercavo
