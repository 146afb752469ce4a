// The reading step end to end: the simulated SICAR window on a private X server, read by capture
// and Tesseract, followed through a growing sale, its printed ticket and the empty screen after
// it and an identical next sale, with every published state checked in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live/brief_sleep_clock.hpp"
#include "live/read_step.hpp"
#include "live/x_read_step.hpp"
#include "live_world.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using testing::BriefSleepClock;

struct Published {
  std::uint64_t seq;
  SaleStatus status;
  std::size_t items;
  std::int64_t total;
};

class ReadStepOnX : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "X server and Tesseract are too slow under ThreadSanitizer";
#endif
    auto rig = test::XReaderRig::start();
    ASSERT_TRUE(rig.has_value()) << rig.error();
    rig_ = std::move(*rig);
    {
      std::lock_guard lock(world_.live->mutex);
      AppConfig& config = world_.live->state.config;
      config.program = "sicar";
      config.ready = true;
      config.live.paid_hold_ms = 1500;
    }
    state_ = make_read_loop_state(*world_.live, clock_);
    services_ = testing::x_read_services(world_, clock_, *rig_);
    world_.env.set("MERCAVO_TRACE", "1");
    // The number each trace line was written for (one line per publication).
    services_.write_trace = [this](std::string_view) {
      std::lock_guard lock(world_.live->mutex);
      traced_seqs_.push_back(world_.live->state.seq);
    };
  }

  void show(const test::FakeSale& sale) {
    if (!pos_) {
      auto pos = test::FakePosWindow::start(rig_->server(), rig_->folder() / "venta.json", sale);
      ASSERT_TRUE(pos.has_value()) << pos.error();
      pos_ = std::move(*pos);
    } else {
      ASSERT_TRUE(pos_->show_sale(sale).has_value());
    }
  }

  // Runs passes until the published sale satisfies `done`, for at most `limit` of real time.
  bool run_until(const std::function<bool(const SaleSnapshot&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(20)) {
    return testing::read_until(
        world_, state_, services_,
        [&](const LiveState& s) {
          if (published_.empty() || published_.back().seq != s.seq) {
            published_.push_back({s.seq, s.sale.status, s.sale.items.size(), s.sale.total_cents});
          }
          return done(s.sale);
        },
        limit);
  }

  testing::LiveWorld world_{/*with_lan=*/true};
  BriefSleepClock clock_;
  std::unique_ptr<test::XReaderRig> rig_;
  std::unique_ptr<test::FakePosWindow> pos_;
  ReadLoopState state_;
  ReadStepServices services_;
  std::vector<Published> published_;
  std::vector<std::uint64_t> traced_seqs_;
};

TEST_F(ReadStepOnX, SaleGrowsIsPaidAndClears) {
  test::FakeSale sale;
  sale.items = {{"2", "Refresco de cola 600 ml", "$18.50", "$37.00"}};
  sale.total = "$37.00";
  sale.articles = 2;
  show(sale);
  const std::uint64_t start_seq = world_.live->state.seq;
  ASSERT_TRUE(run_until([](const SaleSnapshot& s) {
    return s.status == SaleStatus::Selling && s.items.size() == 1 && s.total_cents == 3700;
  }));

  sale.items.push_back({"1", "Pan blanco grande", "$45.00", "$45.00"});
  sale.total = "$82.00";
  sale.articles = 3;
  show(sale);
  ASSERT_TRUE(run_until(
      [](const SaleSnapshot& s) { return s.items.size() == 2 && s.total_cents == 8200; }));

  // The POS prints the receipt; the printer watch queues it.
  SpoolJob receipt;
  receipt.job_id = 41;
  receipt.datatype = "RAW";
  receipt.cart.emplace();
  receipt.cart->total_cents = 8200;
  receipt.cart->folio = "V-1042";
  receipt.cart->items = world_.live->state.sale.items;
  {
    std::lock_guard lock(world_.live->print_job_queue.mutex);
    world_.live->print_job_queue.jobs.push_back(receipt);
  }
  world_.live->print_jobs_seen.fetch_add(1);
  ASSERT_TRUE(run_until([](const SaleSnapshot& s) { return s.status == SaleStatus::Paid; }));
  EXPECT_EQ(world_.live->state.sale.ticket_ref, "V-1042");

  show(test::FakeSale{});  // the POS clears for the next customer
  ASSERT_TRUE(run_until([](const SaleSnapshot& s) { return s.status == SaleStatus::Idle; }));
  // The next customer buys exactly the same: a new sale, not the paid one.
  show(sale);
  ASSERT_TRUE(run_until([](const SaleSnapshot& s) {
    return s.status == SaleStatus::Selling && s.items.size() == 2;
  }));

  // Published in order: selling with one line, selling with two, paid, idle, selling again;
  // numbers rising.
  std::vector<Published> states = published_;
  ASSERT_GE(states.size(), 5u);
  std::uint64_t previous = start_seq;
  for (const Published& p : states) {
    EXPECT_GT(p.seq, previous);
    previous = p.seq;
  }
  EXPECT_EQ(states.front().status, SaleStatus::Selling);
  EXPECT_EQ(states.front().items, 1u);
  const auto paid = std::ranges::find(states, SaleStatus::Paid, &Published::status);
  ASSERT_NE(paid, states.end());
  EXPECT_EQ(paid->total, 8200);
  EXPECT_EQ(paid[-1].status, SaleStatus::Selling);
  EXPECT_EQ(paid[-1].items, 2u);
  ASSERT_LT(paid + 2, states.end());
  EXPECT_EQ(paid[1].status, SaleStatus::Idle);
  EXPECT_EQ(paid[2].status, SaleStatus::Selling);
  EXPECT_EQ(paid[2].total, 8200);
  // Every publication traced once: distinct rising numbers, each published state among them,
  // the last one the current state.
  ASSERT_FALSE(traced_seqs_.empty());
  EXPECT_TRUE(std::ranges::is_sorted(traced_seqs_) &&
              std::ranges::adjacent_find(traced_seqs_) == traced_seqs_.end());
  for (const Published& p : states) {
    EXPECT_TRUE(std::ranges::binary_search(traced_seqs_, p.seq)) << p.seq;
  }
  EXPECT_EQ(traced_seqs_.back(), world_.live->state.seq);
  EXPECT_EQ(world_.lan->latest_state.seq, world_.live->state.seq);
}

}  // namespace
}  // namespace mercavo
