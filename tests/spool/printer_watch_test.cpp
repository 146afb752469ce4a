// The printer watch loop: idle without a printer or before setup, a watch per printer that ends
// when the printer changes, and the minute's back-off when the printer cannot be watched.

#include <gtest/gtest.h>

#include "platform/fake/fake_emf_player.hpp"
#include "platform/fake/fake_print_spooler.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/step_clock.hpp"
#include "spool/printer_watch.hpp"

namespace mercavo {
namespace {

class ScriptedHost final : public PrinterWatchHost {
 public:
  Settings settings;
  // The generation moves on once the watch has asked this many times.
  int change_after = 1 << 30;
  int asked = 0;
  std::atomic<std::uint64_t> seen{0};
  PrintJobQueue queue;
  std::vector<std::string> warnings;

  Settings read_settings() override { return settings; }
  std::uint64_t printer_generation() override {
    return ++asked > change_after ? settings.printer_generation + 1 : settings.printer_generation;
  }
  std::atomic<std::uint64_t>& print_jobs_seen() override { return seen; }
  PrintJobQueue& print_job_queue() override { return queue; }
  void log_warning(const std::string& text) override { warnings.push_back(text); }
};

class PrinterWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PrinterDestination printer;
    printer.name = "Caja";
    spooler_.add_printer(printer);
  }
  platform::FakePrintSpooler spooler_;
  platform::StepClock clock_;
  platform::FakeTextRecognizer ocr_;
  platform::FakeEmfPlayer player_;
  PrintCapture capture_{spooler_, clock_, ocr_, player_};
  ScriptedHost host_;
  std::atomic<bool> stop_{false};
};

TEST_F(PrinterWatchTest, IdleWithoutPrinterOrBeforeSetup) {
  run_printer_cycle(host_, capture_, stop_);
  EXPECT_EQ(clock_.steady_ms(), 3000);
  host_.settings.printer = "Caja";
  run_printer_cycle(host_, capture_, stop_);
  EXPECT_EQ(clock_.steady_ms(), 6000);
  EXPECT_EQ(spooler_.job_listings(), 0);
  EXPECT_EQ(spooler_.watches_started(), 0);
}

TEST_F(PrinterWatchTest, APrinterChangeEndsTheWatchWithoutPause) {
  host_.settings = {"Caja", "sicar", true, 4};
  host_.change_after = 3;
  run_printer_cycle(host_, capture_, stop_);
  EXPECT_EQ(spooler_.watches_started(), 1);
  EXPECT_EQ(spooler_.open_watches(), 0);
  // Three waits, then the change is seen; no pause after it.
  EXPECT_EQ(clock_.steady_ms(), 600);
  EXPECT_TRUE(host_.warnings.empty());
}

TEST_F(PrinterWatchTest, AMissingPrinterIsWarnedAboutOnceAMinute) {
  host_.settings = {"Ya no está", std::nullopt, true, 0};
  run_printer_cycle(host_, capture_, stop_);
  run_printer_cycle(host_, capture_, stop_);
  ASSERT_EQ(host_.warnings.size(), 2u);
  EXPECT_EQ(
      host_.warnings[0],
      "No se puede vigilar la impresora \"Ya no está\": OpenPrinter: The printer or class does "
      "not exist.");
  EXPECT_EQ(clock_.steady_ms(), 120000);
}

TEST_F(PrinterWatchTest, StopEndsTheLoop) {
  host_.settings = {"Caja", std::nullopt, true, 0};
  stop_ = true;
  run_printer_thread(host_, capture_, stop_);
  EXPECT_EQ(spooler_.watches_started(), 0);
}

TEST(GenericParseRules, OnlyExactlySicar) {
  EXPECT_FALSE(generic_parse_rules("sicar"));
  EXPECT_TRUE(generic_parse_rules("SICAR"));
  EXPECT_TRUE(generic_parse_rules("eleventa"));
  EXPECT_TRUE(generic_parse_rules(std::nullopt));
}

TEST_F(PrinterWatchTest, LiveEngineHostReadsTheSharedState) {
  auto live = std::make_shared<LiveShared>(std::filesystem::path{}, nullptr);
  {
    std::lock_guard lock(live->mutex);
    live->state.config.printer = "Caja";
    live->state.config.program = "eleventa";
    live->state.config.ready = true;
    live->state.printer_generation = 7;
  }
  LivePrinterWatchHost host(live);
  const auto settings = host.read_settings();
  EXPECT_EQ(settings.printer, "Caja");
  EXPECT_EQ(settings.program, "eleventa");
  EXPECT_TRUE(settings.ready);
  EXPECT_EQ(settings.printer_generation, 7u);
  EXPECT_EQ(&host.print_job_queue(), &live->print_job_queue);
  EXPECT_EQ(&host.print_jobs_seen(), &live->print_jobs_seen);
  host.log_warning("sin almacén de soporte: no pasa nada");
}

}  // namespace
}  // namespace mercavo
