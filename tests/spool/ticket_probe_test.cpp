// The ticket probe: one job within the minute, returned with its copies in the captures folder.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "capture/capture_file_names.hpp"
#include "platform/fake/fake_emf_player.hpp"
#include "platform/fake/fake_files.hpp"
#include "platform/fake/fake_print_spooler.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/step_clock.hpp"
#include "spool/ticket_probe.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

// A stepping clock that runs a hook at each sleep, so a test can print while the probe waits.
class HookClock final : public platform::Clock {
 public:
  std::function<void(int)> on_sleep;
  std::int64_t steady_ms() override { return inner_.steady_ms(); }
  std::int64_t unix_ms() override { return inner_.unix_ms(); }
  platform::LocalTime local_time(std::int64_t unix) override { return inner_.local_time(unix); }
  void sleep_for(std::chrono::milliseconds d) override {
    inner_.sleep_for(d);
    if (on_sleep) on_sleep(sleeps_++);
  }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    return inner_.wait_for(lock, cv, timeout, ready);
  }

 private:
  platform::StepClock inner_;
  int sleeps_ = 0;
};

platform::FakePrintSpooler::Job job_with(std::uint32_t id, std::string data,
                                         std::string datatype = "application/vnd.cups-raw") {
  platform::FakePrintSpooler::Job job;
  job.listed = {id, "ticket", std::move(datatype), false, false};
  job.spooler_data = std::move(data);
  return job;
}

BgraImage logo() {
  BgraImage image{std::vector<std::uint8_t>(48 * 24 * 4, 0), 48, 24};
  return image;
}

class TicketProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PrinterDestination printer;
    printer.name = "Caja";
    spooler_.add_printer(printer);
  }
  std::string stamp() { return file_stamp(clock_.local_now()); }

  platform::FakePrintSpooler spooler_;
  HookClock clock_;
  platform::FakeTextRecognizer ocr_;
  platform::FakeEmfPlayer player_;
  PrintCapture capture_{spooler_, clock_, ocr_, player_};
  testing::TempFolder folder_;
  std::filesystem::path captures_ = folder_ / "datos" / "captures";
};

TEST_F(TicketProbeTest, NoJobWithinTheMinute) {
  auto result = ticket_probe_body(capture_, platform::system_files(), captures_, "Caja", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "No llegó ningún trabajo a \"Caja\" en 60 s. Imprime o reimprime un ticket desde tu "
            "punto de venta.");
  EXPECT_GE(clock_.steady_ms(), 60000);
  EXPECT_LE(clock_.steady_ms(), 60500);
  EXPECT_FALSE(std::filesystem::exists(captures_));
}

TEST_F(TicketProbeTest, UnknownPrinter) {
  auto result = ticket_probe_body(capture_, platform::system_files(), captures_, "Otra", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("OpenPrinter: ")) << result.error();
  EXPECT_FALSE(std::filesystem::exists(captures_));
}

TEST_F(TicketProbeTest, RawJobWithALogoSavesSplThenPng) {
  test::EscposBuilder b;
  b.init().bit_image(logo()).line("Folio: 3").line("TOTAL $3.00").cut();
  clock_.on_sleep = [&](int n) {
    if (n == 4) {
      spooler_.add_job("Caja", job_with(41, b.data()));
      spooler_.add_job("Caja", job_with(42, "TOTAL $1.00\n"));
    }
  };
  auto job = ticket_probe_body(capture_, platform::system_files(), captures_, "Caja", false);
  ASSERT_TRUE(job.has_value()) << job.error();
  EXPECT_EQ(job->job_id, 41u) << "the first job listed";
  const std::string base = "ticket-" + stamp() + "-trabajo41";
  ASSERT_EQ(job->saved, (std::vector<std::string>{(captures_ / (base + ".spl")).string(),
                                                  (captures_ / (base + ".png")).string()}));
  std::ifstream spl(job->saved[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(spl), {}), b.data());
  EXPECT_EQ(job->format, "RAW texto + imagen (OCR)");
}

TEST_F(TicketProbeTest, EmfJobOfTwoPages) {
  const std::string p1 = test::build_emf({.texts = test::receipt_text_records({"Folio: 5"})});
  const std::string p2 = test::build_emf({.texts = test::receipt_text_records({"TOTAL $5.00"})});
  const std::string spool = test::build_emf_spool({p1, p2});
  clock_.on_sleep = [&](int n) {
    if (n == 0) spooler_.add_job("Caja", job_with(7, spool, "application/octet-stream"));
  };
  auto job = ticket_probe_body(capture_, platform::system_files(), captures_, "Caja", true);
  ASSERT_TRUE(job.has_value()) << job.error();
  const std::string s = stamp();
  const std::vector<std::string> names = {"ticket-" + s + "-trabajo7.spl", "ticket-" + s + "-0.emf",
                                          "ticket-" + s + "-0.png", "ticket-" + s + "-1.emf",
                                          "ticket-" + s + "-1.png"};
  ASSERT_EQ(job->saved.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(job->saved[i], (captures_ / names[i]).string());
    EXPECT_TRUE(std::filesystem::exists(job->saved[i])) << names[i];
  }
  std::ifstream emf(job->saved[3], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(emf), {}), p2);
  EXPECT_EQ(job->format, "EMF texto");
}

TEST_F(TicketProbeTest, AFailedWriteIsLeftOut) {
  platform::FakeFiles files;
  clock_.on_sleep = [&](int n) {
    if (n == 0) {
      spooler_.add_job("Caja", job_with(9, std::string("\x1dv0\x00\x01\x00\x01\x00\xff", 9)));
      files.fail_replace(captures_ / ("ticket-" + stamp() + "-trabajo9.spl"), "disco lleno");
    }
  };
  auto job = ticket_probe_body(capture_, files, captures_, "Caja", true);
  ASSERT_TRUE(job.has_value());
  ASSERT_EQ(job->saved.size(), 1u);
  EXPECT_TRUE(job->saved[0].ends_with("-trabajo9.png")) << job->saved[0];
  EXPECT_TRUE(files.get(job->saved[0]).has_value());
}

TEST(TicketProbeCups, CapturesAReceiptPrintedWhileItWaits) {
  auto& cupsd = test::PrivateCupsd::shared();
  test::LoopbackPrinter printer;
  cupsd.add_raw_queue("sonda", printer.device_uri());
  testing::TempFolder folder;
  const std::size_t granted = cupsd.subscriptions_granted();
  std::thread pos([&] {
    // Print once the probe's watch has learnt the queue.
    if (cupsd.wait_for_subscriptions(granted + 1)) {
      cupsd.lp_raw("sonda", test::sample_receipt("P-7", 3));
    }
  });
  auto job = ticket_probe_body(system_print_capture(), platform::system_files(),
                               folder / "captures", "sonda", true);
  pos.join();
  ASSERT_TRUE(job.has_value()) << job.error();
  EXPECT_EQ(job->cart->folio, "P-7");
  ASSERT_EQ(job->saved.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(job->saved[0]), test::sample_receipt("P-7", 3).size());
}

}  // namespace
}  // namespace mercavo
