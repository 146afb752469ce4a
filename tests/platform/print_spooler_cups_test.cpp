// The CUPS spooler seam against a private cupsd with raw queues printing to loopback listeners.

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/print_spooler.hpp"
#include "support_files/private_cupsd.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using platform::RawPrintError;

class CupsSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cupsd_ = &test::PrivateCupsd::shared();
    printer_ = std::make_unique<test::LoopbackPrinter>();
    queue_ = "cola_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    cupsd_->add_raw_queue(queue_, printer_->device_uri());
  }

  // Polls until `done` holds, for at most 10 s.
  template <typename F>
  static bool eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  platform::PrintSpooler& spooler_ = platform::system_print_spooler();
  test::PrivateCupsd* cupsd_ = nullptr;
  std::unique_ptr<test::LoopbackPrinter> printer_;
  std::string queue_;
};

TEST_F(CupsSpoolerTest, DescribesARawQueue) {
  auto printer = spooler_.open_printer(queue_);
  ASSERT_TRUE(printer.has_value()) << printer.error();
  EXPECT_EQ(printer->name, queue_);
  EXPECT_EQ(printer->port, printer_->device_uri());
  EXPECT_EQ(printer->driver, "Local Raw Printer");
  EXPECT_EQ(printer->datatype, "RAW");
  EXPECT_TRUE(printer->keep_printed_jobs);
  EXPECT_FALSE(printer->offline);

  const auto all = spooler_.list_printers();
  EXPECT_TRUE(std::ranges::any_of(all, [&](const auto& p) { return p.name == queue_; }));
}

TEST_F(CupsSpoolerTest, DefaultAndPausedQueues) {
  cupsd_->set_default(queue_);
  EXPECT_EQ(spooler_.default_printer(), queue_);
  auto listed = spooler_.list_printers();
  for (const auto& p : listed) EXPECT_EQ(p.is_default, p.name == queue_) << p.name;

  cupsd_->set_paused(queue_, true);
  auto paused = spooler_.open_printer(queue_);
  ASSERT_TRUE(paused.has_value());
  EXPECT_TRUE(paused->offline);
  EXPECT_EQ(paused->state, 5);
  cupsd_->set_paused(queue_, false);
  EXPECT_FALSE(spooler_.open_printer(queue_)->offline);
}

TEST_F(CupsSpoolerTest, PortLosesUserAndPassword) {
  const std::string name = queue_ + "_cred";
  cupsd_->add_raw_queue(name, "socket://cajero:secreto@127.0.0.1:9/?waiteof=false");
  auto printer = spooler_.open_printer(name);
  ASSERT_TRUE(printer.has_value()) << printer.error();
  EXPECT_EQ(printer->port.find("secreto"), std::string::npos) << printer->port;
  EXPECT_EQ(printer->port.find("cajero"), std::string::npos) << printer->port;
  EXPECT_TRUE(printer->port.starts_with("socket://127.0.0.1:9")) << printer->port;
}

TEST_F(CupsSpoolerTest, UnknownOrMalformedNamesAreRefused) {
  for (const char* name : {"no_existe_esta_cola", "../printers/x", "a b", ""}) {
    auto printer = spooler_.open_printer(name);
    EXPECT_FALSE(printer.has_value()) << name;
    if (!printer) {
      EXPECT_FALSE(printer.error().empty());
    }
    auto jobs = spooler_.list_jobs(name);
    EXPECT_FALSE(jobs.has_value() && !jobs->empty()) << name;
  }
  auto printed = spooler_.print_raw("no_existe_esta_cola", "x", "data");
  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().step, RawPrintError::Step::open);
}

TEST_F(CupsSpoolerTest, RawJobReachesThePrinterAndStaysInTheSpoolFolder) {
  std::string data = "\x1b@Hola\n";
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  auto id = spooler_.print_raw(queue_, "Mercavo Connector - prueba", data);
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_GT(*id, 0u);
  EXPECT_EQ(printer_->next_job(10s), data);

  std::optional<platform::SpoolerJob> listed;
  ASSERT_TRUE(eventually([&] {
    auto jobs = spooler_.list_jobs(queue_);
    if (!jobs) return false;
    for (const auto& job : *jobs)
      if (job.id == *id && job.completed) listed = job;
    return listed.has_value();
  }));
  EXPECT_EQ(listed->document, "Mercavo Connector - prueba");
  EXPECT_FALSE(listed->spooling);

  EXPECT_EQ(spooler_.spool_folder(), cupsd_->request_root());
  EXPECT_EQ(spooler_.spool_file_path(*id).filename().string(), fmt::format("d{:05}-001", *id));
  auto file = spooler_.read_spool_file(*id, 1 << 20);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->data, data);
  EXPECT_EQ(file->size, data.size());
  auto capped = spooler_.read_spool_file(*id, 10);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->data, data.substr(0, 10));
  EXPECT_EQ(capped->size, data.size());

  EXPECT_FALSE(spooler_.read_job_data(queue_, *id, 100).has_value());
}

TEST_F(CupsSpoolerTest, MissingSpoolFileGivesPathAndCode) {
  auto file = spooler_.read_spool_file(999999, 100);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().code, ENOENT);
  EXPECT_TRUE(file.error().path.ends_with("d999999-001")) << file.error().path;
  EXPECT_FALSE(file.error().message.empty());
}

TEST_F(CupsSpoolerTest, WatchCountsNewJobsOnly) {
  const auto before = cupsd_->lp_raw(queue_, "antes\n");
  ASSERT_TRUE(printer_->next_job(10s).has_value());
  auto watch = spooler_.watch_new_jobs(queue_);
  ASSERT_TRUE(watch.has_value()) << watch.error();
  auto first = (*watch)->take_new_job_events();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, 0u);

  const auto one = cupsd_->lp_raw(queue_, "uno\n");
  const auto two = cupsd_->lp_raw(queue_, "dos\n");
  EXPECT_GT(one, before);
  EXPECT_GT(two, one);
  std::uint32_t total = 0;
  ASSERT_TRUE(eventually([&] {
    auto events = (*watch)->take_new_job_events();
    if (events) total += *events;
    return total >= 2;
  }));
  EXPECT_EQ(total, 2u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ((*watch)->take_new_job_events().value_or(99), 0u);
}

TEST_F(CupsSpoolerTest, RefusedSubscriptionFallsBackToListing) {
  auto subscribed = spooler_.watch_new_jobs(queue_);
  ASSERT_TRUE(subscribed.has_value()) << subscribed.error();
  // The queue's one subscription is taken: this watch lists the queue instead.
  auto listing = spooler_.watch_new_jobs(queue_);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_TRUE(eventually(
      [&] { return cupsd_->access_log().find("too-many-subscriptions") != std::string::npos; }));
  ASSERT_EQ((*listing)->take_new_job_events().value_or(99), 0u);

  cupsd_->lp_raw(queue_, "uno\n");
  cupsd_->lp_raw(queue_, "dos\n");
  std::uint32_t by_subscription = 0;
  std::uint32_t by_listing = 0;
  ASSERT_TRUE(eventually([&] {
    by_subscription += (*subscribed)->take_new_job_events().value_or(0);
    by_listing += (*listing)->take_new_job_events().value_or(0);
    return by_subscription >= 2 && by_listing >= 2;
  }));
  EXPECT_EQ(by_subscription, 2u);
  EXPECT_EQ(by_listing, 2u);
  // Ending the first watch cancels its subscription: the queue takes a new one.
  const std::size_t before = cupsd_->subscriptions_granted();
  subscribed->reset();
  auto again = spooler_.watch_new_jobs(queue_);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(cupsd_->wait_for_subscriptions(before + 1)) << cupsd_->access_log();
}

}  // namespace
}  // namespace mercavo
