#include "capture/accent_marks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mercavo {
namespace {

// A word of two letters drawn in text ('#' ink, anything else white): an "m" without a mark and
// a stem with whatever `mark` rows stand above it. The word's box is x 2..11, y 3..13.
struct Word {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 16, height = 15;
};

Word draw_word(const std::vector<std::string>& mark, const std::string& stem) {
  std::vector<std::string> rows(15, std::string(16, ' '));
  for (std::size_t r = 0; r < mark.size(); ++r) rows[3 + r].replace(0, mark[r].size(), mark[r]);
  for (std::size_t r = 5; r <= 12; ++r) {
    rows[r].replace(2, 5, r == 5 ? "#####" : "# # #");
    rows[r].replace(0, stem.size(), std::string(rows[r].substr(0, 7)) + stem.substr(7));
  }
  Word out;
  for (const auto& row : rows)
    for (char c : row) out.pixels.push_back(c == '#' ? 0 : 255);
  return out;
}

std::string mended(const Word& word, std::string text) {
  std::vector<platform::OcrLine> lines{platform::OcrLine{{{std::move(text), 2, 3, 10, 10}}}};
  mend_accented_i(lines, {word.pixels, word.width, word.height});
  return lines[0].words[0].text;
}

TEST(AccentedI, AMarkLeaningRightOfItsStemIsAnAcuteAccent) {
  struct Case {
    const char* what;
    std::vector<std::string> mark;  // rows from y 3, columns from x 0
    std::string stem;               // a row from x 0; the stem's columns from x 7 on
    std::string read;
    std::string expected;
  } cases[] = {
      {"two pixels, the second right of a thin stem", {"         ##"}, "         #", "mi", "mí"},
      {"a dot over the stem", {"         #"}, "         #", "mi", "mi"},
      {"a dot as wide as a wide stem", {"         ##"}, "         ##", "mi", "mi"},
      {"a mark reaching left of the stem", {"        ##"}, "         #", "mi", "mi"},
      {"a mark narrower than its stem", {"          #"}, "         ##", "mi", "mi"},
      {"a mark of two rows", {"          #", "         # "}, "         #", "mi", "mi"},
      {"more marked letters read than marks seen", {"         ##"}, "         #", "ñi", "ñi"},
      {"no i to mend", {"         ##"}, "         #", "mí", "mí"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mended(draw_word(c.mark, c.stem), c.read), c.expected) << c.what;
}

// A stem with its mark in the shades a face draws at 10 to 13 px: darkness (0 white, 255 ink)
// of the mark's row, the row under it and the stem's top rows, five columns each with the mark's
// column in the middle. The stem's last row runs down to the foot of the word.
struct Shaded {
  const char* what;
  std::vector<std::vector<int>> rows;
  std::string expected;
};

std::string mended(const Shaded& glyph) {
  constexpr std::uint32_t width = 12, height = 14, left = 3, top = 2;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height, 255);
  for (std::uint32_t r = top; r <= 10; ++r) {
    const auto& row = glyph.rows[std::min<std::size_t>(r - top, glyph.rows.size() - 1)];
    for (std::uint32_t c = 0; c < row.size(); ++c)
      pixels[std::size_t{r} * width + left + c] = static_cast<std::uint8_t>(255 - row[c]);
  }
  std::vector<platform::OcrLine> lines{platform::OcrLine{{{"mi", 1, 4, 10, 7}}}};
  mend_accented_i(lines, {pixels, width, height});
  return lines[0].words[0].text;
}

TEST(AccentedI, ASmallAccentTrailingAFaintRowDownToItsLeftIsAcuteADotIsNot) {
  const Shaded cases[] = {
      {"accent, Liberation Serif 10 px",
       {{0, 12, 236, 92, 0}, {0, 30, 12, 0, 0}, {0, 78, 255, 0, 0}, {0, 8, 255, 0, 0}},
       "mí"},
      {"accent, Arimo 10 px",
       {{0, 0, 255, 136, 0}, {0, 46, 74, 0, 0}, {0, 80, 255, 0, 0}, {0, 20, 255, 0, 0}},
       "mí"},
      {"accent, FreeSans 10 px",
       {{0, 62, 255, 62, 0}, {0, 90, 16, 0, 0}, {0, 58, 255, 0, 0}},
       "mí"},
      {"accent, Liberation Mono 10 px",
       {{0, 14, 208, 60, 0}, {0, 46, 32, 0, 0}, {178, 240, 188, 0, 0}, {0, 68, 188, 0, 0}},
       "mí"},
      {"accent, Noto Sans 10 px",
       {{0, 2, 255, 122, 0}, {0, 34, 74, 0, 0}, {0, 62, 255, 0, 0}},
       "mí"},
      {"round dot, Tinos 13 px",
       {{0, 0, 255, 94, 0}, {0, 20, 76, 0, 0}, {0, 84, 255, 132, 0}, {0, 0, 255, 132, 0}},
       "mi"},
      {"dot, Nimbus Roman 10 px", {{0, 46, 244, 0, 0}, {0, 2, 36, 0, 0}, {0, 56, 255, 0, 0}}, "mi"},
      {"dot, DejaVu Sans 10 px",
       {{0, 2, 255, 42, 0}, {0, 0, 84, 4, 0}, {0, 80, 255, 60, 0}, {0, 0, 255, 60, 0}},
       "mi"},
      {"dot leaning right, Nimbus Sans Narrow 10 px",
       {{0, 0, 226, 70, 0}, {0, 4, 102, 0, 0}, {18, 255, 255, 148, 0}, {0, 0, 255, 148, 0}},
       "mi"},
      {"dot whose lower row is dark on both sides, Cousine",
       {{0, 90, 255, 30, 0}, {0, 36, 122, 0, 0}, {0, 0, 255, 0, 0}},
       "mi"},
      {"dot beside the shaded edge of a neighbouring stroke",
       {{162, 94, 162, 94, 0}, {162, 94, 0, 0, 0}, {162, 94, 162, 94, 18}},
       "mi"},
      {"dot with no lower row", {{0, 0, 255, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 255, 0, 0}}, "mi"},
  };
  for (const auto& c : cases) EXPECT_EQ(mended(c), c.expected) << c.what;
}

// A stem, its mark and the letters beside them as a face draws them: darkness (0 white, 255 ink)
// of every row from y 1, columns from x 2; the word's box is x 2..10, y 4..11.
struct Grid {
  const char* what;
  std::vector<std::vector<int>> rows;
  std::string expected;
};

std::string mended(const Grid& glyph) {
  constexpr std::uint32_t width = 14, height = 14, left = 2, top = 1;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height, 255);
  for (std::uint32_t r = 0; r < glyph.rows.size(); ++r)
    for (std::uint32_t c = 0; c < glyph.rows[r].size(); ++c)
      pixels[std::size_t{top + r} * width + left + c] =
          static_cast<std::uint8_t>(255 - glyph.rows[r][c]);
  std::vector<platform::OcrLine> lines{platform::OcrLine{{{"mi", 2, 4, 9, 8}}}};
  mend_accented_i(lines, {pixels, width, height});
  return lines[0].words[0].text;
}

TEST(AccentedI, AnAccentRisingRightOrOverAStemJoinedToItsNeighboursIsAcute) {
  const Grid cases[] = {
      {"accent whose upper end is a faint row right of it, URW Bookman 12 px",
       {{0, 0, 0, 66, 8, 0},
        {0, 0, 226, 255, 46, 0},
        {0, 0, 0, 0, 0, 0},
        {255, 255, 254, 255, 180, 0},
        {70, 6, 255, 180, 0, 92},
        {0, 2, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0}},
       "mí"},
      {"accent over a stem whose neighbour on the right joins it at the foot, URW Bookman 11 px",
       {{0, 0, 0, 0, 0, 0, 0},
        {0, 0, 222, 255, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {220, 168, 255, 92, 132, 255, 202},
        {255, 10, 255, 92, 178, 6, 50},
        {255, 10, 255, 92, 0, 2, 255},
        {255, 0, 255, 92, 0, 186, 255},
        {255, 0, 255, 100, 68, 255, 66},
        {255, 0, 255, 92, 0, 0, 255},
        {255, 0, 255, 255, 255, 255, 255}},
       "mí"},
      {"dot with a faint row straight over it",
       {{0, 0, 40, 80, 40, 0},
        {0, 0, 120, 255, 120, 0},
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 255, 0, 0},
        {0, 0, 0, 255, 0, 0},
        {0, 0, 0, 255, 0, 0},
        {0, 0, 0, 255, 0, 0},
        {0, 0, 0, 255, 0, 0}},
       "mi"},
      {"dot with a faint row over it to its left",
       {{0, 0, 80, 20, 0, 0},
        {0, 0, 255, 226, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {0, 0, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0},
        {0, 0, 255, 180, 0, 0}},
       "mi"},
      {"dot over a stem joined to a neighbour on the right",
       {{0, 0, 0, 0, 0, 0, 0},
        {0, 0, 255, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 255, 0, 200, 255, 0},
        {0, 0, 255, 0, 255, 0, 0},
        {0, 0, 255, 0, 255, 0, 0},
        {0, 0, 255, 0, 255, 0, 0},
        {0, 0, 255, 255, 255, 0, 0}},
       "mi"},
  };
  for (const auto& c : cases) EXPECT_EQ(mended(c), c.expected) << c.what;
}

TEST(AccentedI, WordsWithoutMarksOrOutsideThePictureAreLeftAsRead) {
  const Word plain = draw_word({}, "         #");
  EXPECT_EQ(mended(plain, "mi"), "mi");
  std::vector<platform::OcrLine> lines{platform::OcrLine{{{"mi", 500, 300, 10, 10}}}};
  mend_accented_i(lines, {plain.pixels, plain.width, plain.height});
  EXPECT_EQ(lines[0].words[0].text, "mi");
}

}  // namespace
}  // namespace mercavo
