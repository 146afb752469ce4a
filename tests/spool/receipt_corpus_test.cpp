// Receipts printed as pictures (tests/data/receipt_corpus, written by `pos-corpus --receipts`
// from seeds 1 to 40): each is drawn, printed raw to a queue of a private cupsd, captured by the
// real watch from the spool folder, decoded and read by OCR, and its cart compared with the sale
// it shows: items (name, quantity, unit price, amount), total and folio.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cart_parse/cart_parser.hpp"
#include "spool/print_capture.hpp"
#include "support_files/corpus_files.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/receipt_print.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::filesystem::path kCorpus = std::filesystem::path(MERCAVO_TEST_DATA) / "receipt_corpus";
constexpr int kSeeds = 40;

using Receipt = test::CorpusEntry;

std::vector<Receipt> corpus(int step = 1) {
  std::vector<Receipt> receipts;
  for (int seed = 1; seed <= kSeeds; seed += step) {
    receipts.push_back(test::load_corpus_entry(kCorpus, "receipt", seed));
  }
  return receipts;
}

TEST(ReceiptCorpus, TheSeedsGiveTheReceiptsInTheRepository) {
  testing::TempFolder folder;
  std::vector<std::string> argv{
      (std::filesystem::path(MERCAVO_TEST_TOOLS) / "pos_corpus" / "pos-corpus").string(),
      "--receipts", folder.path().string()};
  for (int seed = 1; seed <= kSeeds; ++seed) argv.push_back(std::to_string(seed));
  auto child = test::ChildProcess::start(argv, std::nullopt);
  ASSERT_TRUE(child.has_value()) << child.error();
  (*child)->stop(20s);
  for (const Receipt& receipt : corpus()) {
    const auto made = folder.path() / receipt.file.filename();
    EXPECT_EQ(test::file_bytes(made), test::file_bytes(receipt.file)) << receipt.file.filename();
  }
}

// Each receipt's own text rows give the sale it shows: what the OCR must read is a receipt the
// parser reads, and every kind of print the road meets is in the corpus.
TEST(ReceiptCorpus, EachReceiptShowsItsSaleAndTheCorpusHoldsEveryKindOfPrint) {
  std::set<std::string> kinds;
  for (const Receipt& receipt : corpus()) {
    ASSERT_FALSE(receipt.sale.is_discarded()) << receipt.file;
    std::vector<std::string> rows;
    for (const auto& row : receipt.sale["rows"]) rows.push_back(row);
    EXPECT_EQ(test::receipt_cart_differences(parse_cart_rows(rows, true), receipt.sale["expected"]),
              "")
        << receipt.file.filename();
    const json& paper = receipt.sale["paper"];
    kinds.insert(receipt.sale["printing"].get<std::string>());
    kinds.insert(std::to_string(paper["mm"].get<int>()) + " mm");
    kinds.insert(std::to_string(paper["dpi"].get<int>()) + " dpi");
    kinds.insert(receipt.sale["face"]["mono"].get<bool>() ? "monospaced" : "proportional");
    for (const auto& item : receipt.sale["expected"]["items"])
      if (item["qty"].get<double>() != static_cast<int>(item["qty"].get<double>()))
        kinds.insert("weighed");
    for (const auto& row : rows) {
      if (row.find("á") != std::string::npos || row.find("ñ") != std::string::npos)
        kinds.insert("accents");
      if (row.find(",") != std::string::npos && row.find('.') != std::string::npos)
        kinds.insert("thousands");
    }
  }
  for (const char* kind :
       {"raster", "raster_bands", "bit_image", "emf", "emf_grey", "58 mm", "80 mm", "180 dpi",
        "203 dpi", "monospaced", "proportional", "weighed", "accents", "thousands"})
    EXPECT_TRUE(kinds.contains(kind)) << kind;
}

// Prints each receipt to a queue of the test's cupsd and reads the job the watch captured.
TEST(ReceiptCorpus, ReceiptsPrintedAsPicturesAreReadExactlyThroughTheSpooler) {
  auto& cupsd = test::PrivateCupsd::shared();
  test::LoopbackPrinter printer;
  const std::string queue = "recibos_como_imagen";
  cupsd.add_raw_queue(queue, printer.device_uri());
  std::atomic<std::uint64_t> seen{0};
  PrintJobQueue jobs;
  std::atomic<bool> stop{false};
  std::string watch_error;
  const std::size_t granted = cupsd.subscriptions_granted();
  std::thread watcher([&] {
    auto result = watch_print_queue(system_print_capture(), queue, seen, jobs, true,
                                    [&] { return !stop.load(); });
    if (!result) watch_error = result.error();
  });
  ASSERT_TRUE(cupsd.wait_for_subscriptions(granted + 1)) << cupsd.access_log();

  std::size_t exact = 0, read = 0;
  for (const Receipt& receipt : corpus(test::kCorpusStep)) {
    ASSERT_FALSE(receipt.sale.is_discarded()) << receipt.file;
    const std::string data = test::receipt_print_job(receipt.sale);
    cupsd.lp_raw(queue, data, "Venta " + std::to_string(receipt.seed));
    ASSERT_TRUE(printer.next_job(20s).has_value()) << "the printer gets receipt " << receipt.seed;
    // The watch captures it, decodes it and reads its picture.
    std::optional<SpoolJob> job;
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         !job && std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(jobs.mutex);
        if (!jobs.jobs.empty()) {
          job = std::move(jobs.jobs.front());
          jobs.jobs.pop_front();
        }
      }
      if (!job) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(job.has_value()) << "receipt " << receipt.seed << " was captured; " << watch_error;
    EXPECT_EQ(job->raw, data) << receipt.seed;
    EXPECT_NE(job->format.find("(OCR)"), std::string::npos) << receipt.seed << ": " << job->format;
    ASSERT_TRUE(job->cart.has_value()) << receipt.seed;
    ++read;
    const std::string differences =
        test::receipt_cart_differences(*job->cart, receipt.sale["expected"]);
    if (differences.empty()) {
      ++exact;
      EXPECT_TRUE(job->errors.size() == 1 || !test::kCompareCorpusCarts)
          << receipt.seed << ": only the spooler road's refusal, nothing at odds";
    } else {
      std::cout << "receipt " << receipt.seed << " (" << receipt.sale["face"].dump() << ", "
                << receipt.sale["printing"] << "): " << differences << "\n";
      for (const auto& line : job->lines) std::cout << "    | " << line << "\n";
    }
  }
  stop = true;
  watcher.join();
  EXPECT_TRUE(watch_error.empty()) << watch_error;
  std::cout << "exact receipts: " << exact << " of " << read << "\n";
  if (test::kCompareCorpusCarts) {
    EXPECT_EQ(exact, read) << "every receipt's cart read exactly";
  }
}

}  // namespace
}  // namespace mercavo
