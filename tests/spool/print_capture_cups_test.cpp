// The real road: receipts printed with `lp -o raw` to a private cupsd, captured by the real
// watch from the spool folder and decoded.

#include <gtest/gtest.h>

#include <thread>

#include "cart_parse/cart_parser.hpp"
#include "spool/print_capture.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/text_picture.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

class CupsCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cupsd_ = &test::PrivateCupsd::shared();
    printer_ = std::make_unique<test::LoopbackPrinter>();
    queue_ =
        "captura_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    cupsd_->add_raw_queue(queue_, printer_->device_uri());
  }

  void TearDown() override { stop_watch(); }

  // Starts the watch and waits until it has learnt the queue (its subscription is granted).
  void start_watch(bool generic = true) {
    const std::size_t granted = cupsd_->subscriptions_granted();
    watcher_ = std::thread([this, generic] {
      auto result = watch_print_queue(system_print_capture(), queue_, seen_, jobs_, generic,
                                      [this] { return !stop_.load(); });
      if (!result) error_ = result.error();
    });
    ASSERT_TRUE(cupsd_->wait_for_subscriptions(granted + 1)) << cupsd_->access_log();
  }

  void stop_watch() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
  }

  // Waits up to 15 s for `count` captured jobs.
  std::vector<SpoolJob> wait_for_jobs(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 15s;
    for (;;) {
      {
        std::lock_guard lock(jobs_.mutex);
        if (jobs_.jobs.size() >= count || std::chrono::steady_clock::now() > end) {
          return {jobs_.jobs.begin(), jobs_.jobs.end()};
        }
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  test::PrivateCupsd* cupsd_ = nullptr;
  std::unique_ptr<test::LoopbackPrinter> printer_;
  std::string queue_;
  std::atomic<std::uint64_t> seen_{0};
  PrintJobQueue jobs_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
  std::string error_;
};

TEST_F(CupsCaptureTest, PrintedReceiptsAreCapturedAndDecoded) {
  const auto before = cupsd_->lp_raw(queue_, "ANTES $1.00\n");
  ASSERT_TRUE(printer_->next_job(10s));
  start_watch();

  const std::string receipt = test::sample_receipt("A-10234", 30);
  const auto id = cupsd_->lp_raw(queue_, receipt, "Venta 10234");
  EXPECT_EQ(printer_->next_job(10s), receipt) << "the printer still gets the receipt";
  auto jobs = wait_for_jobs(1);
  ASSERT_EQ(jobs.size(), 1u) << error_;
  const SpoolJob& job = jobs[0];
  EXPECT_EQ(job.job_id, id);
  EXPECT_GT(id, before);
  EXPECT_EQ(job.document, "Venta 10234");
  EXPECT_EQ(job.source, "SPL");
  EXPECT_EQ(job.bytes, receipt.size());
  EXPECT_EQ(job.raw, receipt);
  EXPECT_EQ(job.format, "RAW texto");
  ASSERT_EQ(job.errors.size(), 1u) << "only the spooler road's refusal";
  EXPECT_TRUE(job.errors[0].starts_with("ReadPrinter: ")) << job.errors[0];
  EXPECT_EQ(job.lines.front(), "ABARROTES LA ESPAÑOLA");
  ASSERT_TRUE(job.cart.has_value());
  EXPECT_EQ(job.cart->folio, "A-10234");
  EXPECT_EQ(job.cart->items.size(), 30u);
  ASSERT_TRUE(job.cart->total_cents.has_value());
  std::int64_t sum = 0;
  for (const auto& item : job.cart->items) sum += item.amount_cents;
  EXPECT_EQ(*job.cart->total_cents, sum);
  EXPECT_GE(seen_.load(), 1u);
  EXPECT_TRUE(error_.empty()) << error_;
}

TEST_F(CupsCaptureTest, RasterReceiptIsReadByOcr) {
  start_watch();
  test::TextPicture page(576, 200);
  page.text(20, 50, "Folio: R-4410", 26);
  page.text(20, 110, "Refresco   $18.00", 26);
  page.text(20, 170, "TOTAL  $18.00", 30, 0x000000, true);
  test::EscposBuilder b;
  b.init().raster(page.image()).feed(3).cut();
  cupsd_->lp_raw(queue_, b.data());
  auto jobs = wait_for_jobs(1);
  ASSERT_EQ(jobs.size(), 1u) << error_;
  EXPECT_EQ(jobs[0].format, "RAW imagen (OCR)");
  ASSERT_TRUE(jobs[0].cart.has_value());
  EXPECT_EQ(jobs[0].cart->total_cents, 1800);
  EXPECT_EQ(jobs[0].cart->folio, "R-4410");
}

TEST_F(CupsCaptureTest, TwoQuickReceiptsAreEachCapturedOnce) {
  start_watch(false);
  cupsd_->lp_raw(queue_, "Folio: 1\nTOTAL $1.00\n");
  cupsd_->lp_raw(queue_, "Folio: 2\nTOTAL $2.00\n");
  auto jobs = wait_for_jobs(2);
  std::this_thread::sleep_for(700ms);
  jobs = wait_for_jobs(2);
  ASSERT_EQ(jobs.size(), 2u) << error_;
  EXPECT_EQ(jobs[0].cart->folio, "1");
  EXPECT_EQ(jobs[1].cart->folio, "2");
  EXPECT_EQ(seen_.load(), 2u);
}

TEST_F(CupsCaptureTest, UnknownPrinterCannotBeWatched) {
  std::atomic<std::uint64_t> seen{0};
  PrintJobQueue jobs;
  auto result =
      watch_print_queue(system_print_capture(), "no_existe", seen, jobs, true, [] { return true; });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("OpenPrinter: ")) << result.error();
}

}  // namespace
}  // namespace mercavo
