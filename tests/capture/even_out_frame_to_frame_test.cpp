// A frame evened out after another one, where only what its changed rows can reach is worked out
// again, comes out byte for byte as the whole frame evened out on its own: for the sale screen's
// usual changes (a row added or taken away, the list scrolled, the total changed, the header
// band redrawn, a row turning dark when selected, a changed size), along chains of frames, and
// for random pictures and edits.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture/recognizer_pool.hpp"
#include "capture/text_cells.hpp"
#include "plain_even_out.hpp"
#include "support_files/pos_screen.hpp"

namespace mercavo {
namespace {

// The sanitizers get a frame that changed in bands and one of another size, fewer random
// rounds, and the pool alone.
using test::kOnPool;
using test::kSanitized;

const RunJobs kOneThread = [](std::size_t count, const PictureJob& job) {
  for (std::size_t i = 0; i < count; ++i) job(i);
};

struct Frame {
  std::vector<std::uint8_t> grey;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Frame frame_of(const BgraImage& picture) {
  return Frame{test::lightness(picture), picture.width, picture.height};
}

// The first pixel where the evener's picture differs from the plain whole computation's.
std::string first_difference(const GreyPicture& got, const Frame& frame) {
  return test::first_difference(got,
                                test::plain::even_out_text(frame.grey, frame.width, frame.height));
}

// Each frame of `chain` evened out after the one before it, on the pool and on one thread.
void expect_chain_as_whole(const std::vector<Frame>& chain, const std::string& what) {
  for (const RunJobs* run : {&kOnPool, &kOneThread}) {
    TextEvener evener;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const Frame& frame = chain[i];
      const GreyPicture& got = evener.even_out(frame.grey, frame.width, frame.height, *run);
      ASSERT_EQ(first_difference(got, frame), "")
          << what << ", frame " << i << (run == &kOnPool ? ", pool" : ", one thread");
    }
    if (kSanitized) return;
  }
}

// Rows [top, top + rows) made dark with light text, as a selected row is drawn.
Frame darkened(Frame frame, std::uint32_t top, std::uint32_t rows) {
  for (std::uint32_t y = top; y < std::min(frame.height, top + rows); ++y)
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      std::uint8_t& v = frame.grey[std::size_t{y} * frame.width + x];
      v = static_cast<std::uint8_t>(255 - v * 3 / 4);
    }
  return frame;
}

// Rows [top, top + rows) taken from another frame of the same size.
Frame with_rows_of(Frame frame, const Frame& other, std::uint32_t top, std::uint32_t rows) {
  const std::size_t from = std::size_t{top} * frame.width;
  const std::size_t to = std::size_t{std::min(frame.height, top + rows)} * frame.width;
  std::copy(other.grey.begin() + static_cast<std::ptrdiff_t>(from),
            other.grey.begin() + static_cast<std::ptrdiff_t>(to),
            frame.grey.begin() + static_cast<std::ptrdiff_t>(from));
  return frame;
}

TEST(EvenOutFrameToFrame, SaleScreenChangesComeOutAsTheWholeFrame) {
  const test::PosScreen sample = test::sample_pos_screen();
  auto render = [](const test::PosScreen& screen) {
    return frame_of(test::render_pos_screen(screen));
  };
  const Frame base = render(sample);
  test::PosScreen added = sample;
  added.lines.push_back({"1", "Producto de prueba 1", "$10.37", "$10.37"});
  added.total = "$423.27";
  test::PosScreen removed = sample;
  removed.lines.pop_back();
  test::PosScreen long_list = sample;
  for (int i = 0; i < 14; ++i)
    long_list.lines.push_back({std::to_string(i % 3 + 1), "Artículo número " + std::to_string(i),
                               "$1" + std::to_string(i) + ".50", "$2" + std::to_string(i) + ".00"});
  test::PosScreen scrolled = long_list;
  scrolled.lines.erase(scrolled.lines.begin(), scrolled.lines.begin() + 2);
  scrolled.lines.push_back({"2", "Último artículo", "$5.00", "$10.00"});
  test::PosScreen total = sample;
  total.total = "$1,999.95";
  total.articles = "17";
  test::PosScreen smaller = added;
  smaller.width = 1280;
  smaller.height = 720;
  const Frame other_header = render(total);

  struct Case {
    std::string what;
    std::vector<Frame> chain;
  };
  std::vector<Case> cases{
      {"a row added", {base, render(added)}},
      {"a row removed", {base, render(removed)}},
      {"the list scrolled", {render(long_list), render(scrolled)}},
      {"the total changed", {base, render(total)}},
      {"the header band redrawn", {base, with_rows_of(base, darkened(other_header, 0, 90), 0, 90)}},
      {"a row turning dark", {base, darkened(base, 250, 22), darkened(base, 272, 22), base}},
      {"the same frame again", {base, base}},
      {"another size", {base, render(smaller), base}},
      {"rows added one after another",
       {base, render(added), render(long_list), render(removed), render(added)}},
  };
  if (kSanitized) cases = {cases[0], cases[7]};
  for (const Case& c : cases) expect_chain_as_whole(c.chain, c.what);
}

// A frame with fewer shades than pixels gives white and is not kept: the next frame is evened
// out whole.
TEST(EvenOutFrameToFrame, ShortOrEmptyFramesGiveWhiteAndAreNotKept) {
  const Frame base = frame_of(test::render_pos_screen(test::sample_pos_screen()));
  TextEvener evener;
  ASSERT_EQ(first_difference(evener.even_out(base.grey, base.width, base.height, kOneThread), base),
            "");
  const std::vector<std::uint8_t> few(std::size_t{base.width} * base.height - 1, 0);
  const GreyPicture& white = evener.even_out(few, base.width, base.height, kOneThread);
  EXPECT_EQ(white.pixels, std::vector<std::uint8_t>(base.grey.size(), 255));
  EXPECT_TRUE(evener.even_out({}, 0, 0, kOneThread).pixels.empty());
  Frame changed = darkened(base, 300, 20);
  EXPECT_EQ(
      first_difference(evener.even_out(changed.grey, base.width, base.height, kOneThread), changed),
      "");
}

// Random pages of bands, boxes, grid lines, letters and noise, each edited again and again in
// bands of rows (redrawn, shifted, darkened, the row above repeated down them, a few pixels
// changed, a line drawn down).
TEST(EvenOutFrameToFrame, RandomEditsComeOutAsTheWholeFrame) {
  std::mt19937 random(20261215);
  auto below = [&](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{
      {1, 1}, {3, 90}, {90, 3}, {129, 33}, {300, 200}, {640, 480}};
  const int rounds = kSanitized ? 1 : 4;
  for (int round = 0; round < rounds; ++round)
    for (const auto& [width, height] : sizes) {
      Frame frame{std::vector<std::uint8_t>(std::size_t{width} * height,
                                            static_cast<std::uint8_t>(200 + below(56))),
                  width, height};
      auto fill = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                      std::uint8_t shade) {
        for (std::uint32_t r = y; r < std::min(height, y + h); ++r)
          for (std::uint32_t c = x; c < std::min(width, x + w); ++c)
            frame.grey[std::size_t{r} * width + c] = shade;
      };
      auto draw = [&](std::uint32_t shapes) {
        for (std::uint32_t s = 0; s < shapes; ++s) {
          const auto shade = static_cast<std::uint8_t>(below(256));
          const std::uint32_t x = below(width), y = below(height);
          switch (below(5)) {
            case 0:
              fill(0, y, width, 1 + below(40), shade);
              break;
            case 1:
              fill(x, y, 1 + below(200), 1 + below(80), shade);
              break;
            case 2:
              if (below(2) != 0) {
                fill(0, y, width, 1 + below(3), shade);
              } else {
                fill(x, 0, 1 + below(3), height, shade);
              }
              break;
            case 3:
              fill(x, y, 6, 2, shade);
              fill(x, y + 7, 6, 2, shade);
              fill(x, y, 2, 9, shade);
              fill(x + 4, y, 2, 9, shade);
              break;
            default:
              for (std::uint32_t k = 0; k < 20; ++k)
                frame.grey[below(width) + std::size_t{below(height)} * width] =
                    static_cast<std::uint8_t>(below(256));
          }
        }
      };
      draw(4 + width * height / 2000);
      std::vector<Frame> chain{frame};
      for (int edit = 0; edit < 12; ++edit) {
        const std::uint32_t top = below(height), rows = 1 + below(std::max(1u, height / 4));
        switch (below(6)) {
          case 0: {  // letters and boxes drawn within a band of rows
            const Frame before = frame;
            draw(2 + below(6));
            frame = with_rows_of(before, frame, top, rows);
            break;
          }
          case 1: {  // a band of rows moved down by a few rows (a list scrolled)
            const Frame before = frame;
            const std::uint32_t by = 1 + below(30);
            for (std::uint32_t y = top + by; y < std::min(height, top + rows); ++y)
              std::copy_n(before.grey.begin() + static_cast<std::ptrdiff_t>(y - by) * width, width,
                          frame.grey.begin() + static_cast<std::ptrdiff_t>(y) * width);
            break;
          }
          case 2:
            frame = darkened(frame, top, rows);
            break;
          case 3:  // the row above a band repeated down it: runs down grow into the band
            for (std::uint32_t y = std::max(top, 1u); y < std::min(height, top + rows); ++y)
              std::copy_n(frame.grey.begin() + static_cast<std::ptrdiff_t>(y - 1) * width, width,
                          frame.grey.begin() + static_cast<std::ptrdiff_t>(y) * width);
            break;
          case 4:  // a few pixels
            for (std::uint32_t k = 0; k < 1 + below(5); ++k)
              frame.grey[below(width) + std::size_t{below(height)} * width] =
                  static_cast<std::uint8_t>(below(256));
            break;
          default:  // a line down through the whole picture
            fill(below(width), 0, 1 + below(2), height, static_cast<std::uint8_t>(below(256)));
        }
        chain.push_back(frame);
      }
      expect_chain_as_whole(chain, std::to_string(width) + " x " + std::to_string(height) +
                                       ", round " + std::to_string(round));
    }
}

}  // namespace
}  // namespace mercavo
