// The live road end to end: the simulated SICAR window shows a sale on a private X server, the
// reading loop follows it by capture and Tesseract, the printer watch follows a raw queue of the
// private cupsd, and the receipt printed with `lp -o raw` closes the sale as paid with its folio.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "live/brief_sleep_clock.hpp"
#include "live/live_world.hpp"
#include "live/read_step.hpp"
#include "live/x_read_step.hpp"
#include "spool/printer_watch.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

class LiveReceiptOnX : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "X server and Tesseract are too slow under ThreadSanitizer";
#endif
    cupsd_ = &test::PrivateCupsd::shared();
    printer_ = std::make_unique<test::LoopbackPrinter>();
    cupsd_->add_raw_queue("caja_sicar", printer_->device_uri());
    auto rig = test::XReaderRig::start();
    ASSERT_TRUE(rig.has_value()) << rig.error();
    rig_ = std::move(*rig);
    {
      std::lock_guard lock(world_.live->mutex);
      AppConfig& config = world_.live->state.config;
      config.program = "sicar";
      config.printer = "caja_sicar";
      config.ready = true;
    }
    state_ = make_read_loop_state(*world_.live, clock_);
    services_ = testing::x_read_services(world_, clock_, *rig_);
    const std::size_t granted = cupsd_->subscriptions_granted();
    watcher_ = std::thread([this] { run_printer_thread(world_.live, stop_); });
    ASSERT_TRUE(cupsd_->wait_for_subscriptions(granted + 1)) << cupsd_->access_log();
  }

  void TearDown() override {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
  }

  bool run_until(const std::function<bool(const LiveState&)>& done) {
    return testing::read_until(world_, state_, services_, done);
  }

  testing::LiveWorld world_{/*with_lan=*/false};
  testing::BriefSleepClock clock_;
  test::PrivateCupsd* cupsd_ = nullptr;
  std::unique_ptr<test::LoopbackPrinter> printer_;
  std::unique_ptr<test::XReaderRig> rig_;
  std::unique_ptr<test::FakePosWindow> pos_;
  ReadLoopState state_;
  ReadStepServices services_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

TEST_F(LiveReceiptOnX, PrintingTheReceiptClosesTheSaleAsPaidWithItsFolio) {
  test::FakeSale sale;
  sale.items = {{"2", "Refresco de cola 600 ml", "$18.50", "$37.00"},
                {"1", "Pan blanco grande", "$45.00", "$45.00"}};
  sale.total = "$82.00";
  sale.articles = 3;
  auto pos = test::FakePosWindow::start(rig_->server(), rig_->folder() / "venta.json", sale);
  ASSERT_TRUE(pos.has_value()) << pos.error();
  pos_ = std::move(*pos);
  ASSERT_TRUE(run_until([](const LiveState& s) {
    return s.sale.status == SaleStatus::Selling && s.sale.total_cents == 8200;
  }));

  // The POS prints its receipt to the watched queue.
  test::EscposBuilder receipt;
  receipt.init().code_page(test::EscposBuilder::CodePage::cp850).align(1).bold(true);
  receipt.line("ABARROTES DOÑA LUPE").bold(false).align(0);
  receipt.line("Folio: V-1042").line("Cajero: José");
  receipt.line("2  Refresco de cola 600 ml  $18.50  $37.00");
  receipt.line("1  Pan blanco grande  $45.00  $45.00");
  receipt.size(1, 2).line("TOTAL:  $82.00").size(1, 1);
  receipt.line("¡Gracias por su compra!").feed(4).cut().drawer_kick();
  cupsd_->lp_raw("caja_sicar", receipt.data(), "Venta V-1042");

  ASSERT_TRUE(run_until([](const LiveState& s) { return s.sale.status == SaleStatus::Paid; }));
  std::lock_guard lock(world_.live->mutex);
  const LiveState& s = world_.live->state;
  EXPECT_EQ(s.sale.ticket_ref, "V-1042");
  EXPECT_EQ(s.sale.total_cents, 8200);
  ASSERT_TRUE(s.last_ticket.has_value());
  EXPECT_EQ(s.last_ticket->source, "SPL");
  EXPECT_EQ(s.last_ticket->format, "RAW texto");
  EXPECT_EQ(s.last_ticket->document, "Venta V-1042");
  EXPECT_GE(world_.live->print_jobs_seen.load(), 1u);
}

}  // namespace
}  // namespace mercavo
