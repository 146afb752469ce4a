// Reading accuracy on generated sale screens of many looks (tests/data/pos_corpus, written by the
// pos-corpus tool from seeds 1 to 44 and later seeds in further faces): every screen is drawn into
// a picture and read by the picture-file mode, and shown as a live window under Xvfb and read by
// the window reader. Carts are compared with the sale each screen shows: items (name, quantity,
// unit price, amount) and total.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/ocr_image.hpp"
#include "capture/pos_window_reader.hpp"
#include "records/builtin_profiles.hpp"
#include "records/cart_json.hpp"
#include "support_files/corpus_files.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::filesystem::path kCorpus = std::filesystem::path(MERCAVO_TEST_DATA) / "pos_corpus";
// Seeds 1 to 44 (the first looks) and later seeds in condensed and narrow faces, 10 px text and
// light text on dark rows.
std::vector<int> corpus_seeds() {
  std::vector<int> seeds;
  for (int seed = 1; seed <= 44; ++seed) seeds.push_back(seed);
  for (int seed : {45, 46, 49, 50, 52, 53, 55, 56, 57, 58, 59, 60, 61, 62, 63, 105})
    seeds.push_back(seed);
  return seeds;
}

using Screen = test::CorpusEntry;

std::vector<Screen> corpus(int step = 1) {
  std::vector<Screen> screens;
  const std::vector<int> seeds = corpus_seeds();
  for (std::size_t k = 0; k < seeds.size(); k += static_cast<std::size_t>(step)) {
    const int seed = seeds[k];
    screens.push_back(test::load_corpus_entry(kCorpus, "screen", seed));
  }
  return screens;
}

// What differs between a read cart (its JSON form) and the sale the screen shows; empty when
// the read is exact.
std::string cart_differences(const json& cart, const json& expected) {
  std::ostringstream out;
  const json& items = cart["items"];
  const json& want = expected["items"];
  if (items.size() != want.size())
    out << "items: " << items.size() << " read, " << want.size() << " shown; ";
  for (std::size_t i = 0; i < std::min(items.size(), want.size()); ++i) {
    const json& got = items[i];
    const json& w = want[i];
    const bool same = got["name"] == w["name"] &&
                      std::fabs(got["qty"].get<double>() - w["qty"].get<double>()) < 1e-6 &&
                      got["price_cents"] == w["price"] && got["amount_cents"] == w["amount"];
    if (!same) out << "item " << i << ": read " << got.dump() << ", shown " << w.dump() << "; ";
  }
  if (cart["total_cents"] != expected["total"])
    out << "total: read " << cart["total_cents"].dump() << ", shown " << expected["total"];
  return out.str();
}

// Draws every screen into a PNG in `folder` (several drawing programs at once).
void draw_pictures(const std::vector<Screen>& screens, const std::filesystem::path& folder) {
  constexpr std::size_t kAtOnce = 8;
  for (std::size_t from = 0; from < screens.size(); from += kAtOnce) {
    std::vector<std::unique_ptr<test::ChildProcess>> running;
    for (std::size_t i = from; i < std::min(from + kAtOnce, screens.size()); ++i) {
      const auto png = folder / ("screen-" + std::to_string(screens[i].seed) + ".png");
      auto child = test::ChildProcess::start(
          {test::fake_pos_program().string(), screens[i].file.string(), "--render", png.string()},
          std::nullopt);
      ASSERT_TRUE(child.has_value()) << child.error();
      running.push_back(std::move(*child));
    }
    for (auto& child : running) child->stop(20s);
  }
}

TEST(PosCorpus, TheSeedsGiveTheScreensInTheRepository) {
  testing::TempFolder folder;
  std::vector<std::string> argv{
      (std::filesystem::path(MERCAVO_TEST_TOOLS) / "pos_corpus" / "pos-corpus").string(),
      folder.path().string()};
  for (int seed : corpus_seeds()) argv.push_back(std::to_string(seed));
  auto child = test::ChildProcess::start(argv, std::nullopt);
  ASSERT_TRUE(child.has_value()) << child.error();
  (*child)->stop(20s);
  for (const Screen& screen : corpus()) {
    const auto made = folder.path() / screen.file.filename();
    EXPECT_EQ(test::file_bytes(made), test::file_bytes(screen.file)) << screen.file.filename();
  }
}

std::size_t read_as_windows(const std::vector<Screen>& screens);

// Each screen read from its picture. The windows' road is a test of its own, so that each has
// the whole time limit and both run at once.
TEST(PosCorpus, ReadsTheScreensFromTheirPictures) {
  const std::vector<Screen> screens = corpus(test::kCorpusStep);
  testing::TempFolder folder;
  draw_pictures(screens, folder.path());
  std::size_t exact = 0;
  for (const Screen& screen : screens) {
    ASSERT_FALSE(screen.sale.is_discarded()) << screen.file;
    const auto png = folder.path() / ("screen-" + std::to_string(screen.seed) + ".png");
    const auto result = run_ocr_image_cli(png.string(), screen.sale["program"]);
    ASSERT_TRUE(result.has_value()) << screen.file.filename() << ": " << result.error();
    const json cart = json::parse(result->find("cart")->to_compact());
    const std::string differences = cart_differences(cart, screen.sale["expected"]);
    if (differences.empty()) {
      ++exact;
    } else {
      std::cout << "screen " << screen.seed << " (" << screen.sale["looks"].dump()
                << "): " << differences << "\n";
    }
  }
  std::cout << "exact reads: " << exact << " of " << screens.size() << "\n";
  if (test::kCompareCorpusCarts) {
    EXPECT_EQ(exact, screens.size()) << "every picture's cart read exactly";
  }
}

// Each screen shown as a window and read from it.
TEST(PosCorpus, ReadsTheScreensAsWindows) {
  const std::vector<Screen> screens = corpus(test::kCorpusStep);
  const std::size_t exact_windows = read_as_windows(screens);
  if (test::kCompareCorpusCarts) {
    EXPECT_EQ(exact_windows, screens.size()) << "every window's cart read exactly";
  }
}

// Shows each screen as a window on a private X server and reads it; gives how many carts were
// exact.
std::size_t read_as_windows(const std::vector<Screen>& screens) {
  auto rig = test::XReaderRig::start("1920x1080x24");
  EXPECT_TRUE(rig.has_value()) << rig.error();
  if (!rig) return 0;
  std::size_t exact = 0;
  for (const Screen& screen : screens) {
    const json& drawing = screen.sale["screen"];
    const std::string geometry = std::to_string(drawing["width"].get<int>()) + "x" +
                                 std::to_string(drawing["height"].get<int>()) + "+0+0";
    auto window =
        test::FakePosWindow::start_file((*rig)->server(), screen.file, {"--geometry", geometry});
    EXPECT_TRUE(window.has_value()) << window.error();
    if (!window) continue;
    const bool sicar = screen.sale["program"] == "sicar";
    const std::string program =
        sicar ? "sicar" : "title:" + screen.sale["title"].get<std::string>();
    const GridProfile profile = sicar ? build_sicar_profile() : build_generic_profile();
    const WindowRead read = read_pos_window((*rig)->services(), program, std::nullopt, profile,
                                            true, std::nullopt, false);
    EXPECT_FALSE(read.error.has_value()) << screen.seed << ": " << read.error.value_or("");
    if (read.cart) {
      const json cart = json::parse(cart_to_json(*read.cart).to_compact());
      const std::string differences = cart_differences(cart, screen.sale["expected"]);
      if (differences.empty())
        ++exact;
      else
        std::cout << "window " << screen.seed << ": " << differences << "\n";
    }
    (*window)->stop();
  }
  std::cout << "exact window reads: " << exact << " of " << screens.size() << "\n";
  return exact;
}

}  // namespace
}  // namespace mercavo
