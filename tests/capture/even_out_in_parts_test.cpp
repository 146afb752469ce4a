// Text evened out in bands of rows and strips of columns, on one thread, on the recogniser pool
// and with its jobs run in any order, gives the plain whole-picture computation's output pixel
// for pixel: on the generated sale screens of every look, on the sample screen and its changes
// (a row more, a row less, other text sizes and picture sizes), and on pictures whose sizes
// cut bands and strips short.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "capture/png_reader.hpp"
#include "capture/recognizer_pool.hpp"
#include "capture/text_cells.hpp"
#include "plain_even_out.hpp"
#include "support_files/pos_screen.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

using test::kOnPool;
using test::kSanitized;

// Besides the pool and one thread: on this thread from the last job to the first. The
// sanitizers get every eleventh screen, and only the threaded way is compared.
const RunJobs kBackwards = [](std::size_t count, const PictureJob& job) {
  for (std::size_t i = count; i-- > 0;) job(i);
};

// Every way of evening out `grey` against the plain computation.
void expect_same_as_plain(const std::vector<std::uint8_t>& grey, std::uint32_t width,
                          std::uint32_t height, const std::string& what) {
  const GreyPicture want = test::plain::even_out_text(grey, width, height);
  EXPECT_EQ(test::first_difference(even_out_text(grey, width, height, kOnPool), want), "")
      << what << ", pool";
  if (kSanitized) return;
  EXPECT_EQ(test::first_difference(even_out_text(grey, width, height), want), "")
      << what << ", one thread";
  EXPECT_EQ(test::first_difference(even_out_text(grey, width, height, kBackwards), want), "")
      << what << ", jobs backwards";
}

void expect_same_as_plain(const BgraImage& picture, const std::string& what) {
  expect_same_as_plain(test::lightness(picture), picture.width, picture.height, what);
}

TEST(EvenOutInParts, GeneratedSaleScreensComeOutAsInOnePass) {
  constexpr int kSeeds = 44;
  const std::filesystem::path corpus = std::filesystem::path(MERCAVO_TEST_DATA) / "pos_corpus";
  testing::TempFolder folder;
  constexpr int kStep = kSanitized ? 11 : 1;
  std::vector<int> seeds;
  for (int seed = 1; seed <= kSeeds; seed += kStep) seeds.push_back(seed);
  constexpr std::size_t kAtOnce = 8;
  for (std::size_t from = 0; from < seeds.size(); from += kAtOnce) {
    std::vector<std::unique_ptr<test::ChildProcess>> drawing;
    for (std::size_t i = from; i < std::min(from + kAtOnce, seeds.size()); ++i) {
      const std::string name = "screen-" + std::to_string(seeds[i]);
      auto child = test::ChildProcess::start(
          {test::fake_pos_program().string(), (corpus / (name + ".json")).string(), "--render",
           (folder.path() / (name + ".png")).string()},
          std::nullopt);
      ASSERT_TRUE(child.has_value()) << child.error();
      drawing.push_back(std::move(*child));
    }
    for (auto& child : drawing) child->stop(20s);
  }
  for (const int seed : seeds) {
    const std::string name = "screen-" + std::to_string(seed) + ".png";
    const auto picture = read_png_file((folder.path() / name).string());
    ASSERT_TRUE(picture.has_value()) << name << ": " << picture.error();
    expect_same_as_plain(*picture, name);
  }
}

TEST(EvenOutInParts, TheSampleScreenAndItsChangesComeOutAsInOnePass) {
  const test::PosScreen sample = test::sample_pos_screen();
  struct Case {
    std::string what;
    test::PosScreen screen;
  };
  std::vector<Case> cases{{"sample", sample}};
  test::PosScreen more = sample;
  more.lines.push_back({"3", "Producto de prueba añadido", "$12.50", "$37.50"});
  more.total = "$999.99";
  cases.push_back({"a row more", more});
  test::PosScreen fewer = sample;
  fewer.lines.pop_back();
  cases.push_back({"a row less", fewer});
  test::PosScreen none = sample;
  none.lines.clear();
  cases.push_back({"no rows", none});
  test::PosScreen big = more;
  big.font_size = 18;
  cases.push_back({"larger text", big});
  test::PosScreen small = more;
  small.font_size = 10;
  small.width = 1024;
  small.height = 600;
  cases.push_back({"smaller text and screen", small});
  test::PosScreen odd = more;
  odd.width = 1367;  // strips and bands cut short at the right and bottom edges
  odd.height = 769;
  cases.push_back({"odd size", odd});
  if (kSanitized) cases = {cases.front(), cases.back()};
  for (const Case& c : cases) expect_same_as_plain(test::render_pos_screen(c.screen), c.what);
}

// Random bands, boxes, lines, letters, stripes and noise on a page, of sizes around the band
// height and strip width and of a single row or column, several pictures of each size.
TEST(EvenOutInParts, PicturesOfEverySizeComeOutAsInOnePass) {
  std::mt19937 random(20261214);
  auto below = [&](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{
      {1, 1},    {1, 90},   {90, 1},   {2, 2},    {5, 300},  {300, 5},   {127, 31},
      {128, 32}, {129, 33}, {255, 63}, {256, 64}, {257, 65}, {640, 120}, {1000, 700}};
  const int rounds = kSanitized ? 1 : 3;
  for (int round = 0; round < rounds; ++round)
    for (const auto& [width, height] : sizes) {
      std::vector<std::uint8_t> grey(std::size_t{width} * height,
                                     static_cast<std::uint8_t>(200 + below(56)));
      auto fill = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                      std::uint8_t shade) {
        for (std::uint32_t r = y; r < std::min(height, y + h); ++r)
          for (std::uint32_t c = x; c < std::min(width, x + w); ++c)
            grey[std::size_t{r} * width + c] = shade;
      };
      const std::uint32_t shapes = 4 + width * height / 2000;
      for (std::uint32_t s = 0; s < shapes; ++s) {
        const auto shade = static_cast<std::uint8_t>(below(256));
        const std::uint32_t x = below(width), y = below(height);
        switch (below(7)) {
          case 0:  // a band across
            fill(0, y, width, 1 + below(40), shade);
            break;
          case 1:  // a box
            fill(x, y, 1 + below(200), 1 + below(80), shade);
            break;
          case 2:  // a grid line, either way
            if (below(2) != 0) {
              fill(0, y, width, 1 + below(3), shade);
            } else {
              fill(x, 0, 1 + below(3), height, shade);
            }
            break;
          case 3:  // a letter: a ring
            fill(x, y, 6, 2, shade);
            fill(x, y + 7, 6, 2, shade);
            fill(x, y, 2, 9, shade);
            fill(x + 4, y, 2, 9, shade);
            break;
          case 4:  // columns of their own shades, flat down and never across, to the bottom
            for (std::uint32_t c = x; c < std::min(width, x + 1 + below(300)); ++c)
              fill(c, y, 1, height, static_cast<std::uint8_t>(shade + 40 * (c % 3)));
            break;
          case 5:  // rows of their own shades, flat across and never down, to the right edge
            for (std::uint32_t r = y; r < std::min(height, y + 1 + below(100)); ++r)
              fill(x, r, width, 1, static_cast<std::uint8_t>(shade + 40 * (r % 3)));
            break;
          default:  // noise
            for (std::uint32_t k = 0; k < 50; ++k)
              grey[below(width) + std::size_t{below(height)} * width] =
                  static_cast<std::uint8_t>(below(256));
        }
      }
      expect_same_as_plain(grey, width, height,
                           std::to_string(width) + " x " + std::to_string(height) + ", round " +
                               std::to_string(round));
    }
}

}  // namespace
}  // namespace mercavo
