#include "capture/accent_marks.hpp"

#include <gtest/gtest.h>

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

TEST(AccentedI, WordsWithoutMarksOrOutsideThePictureAreLeftAsRead) {
  const Word plain = draw_word({}, "         #");
  EXPECT_EQ(mended(plain, "mi"), "mi");
  std::vector<platform::OcrLine> lines{platform::OcrLine{{{"mi", 500, 300, 10, 10}}}};
  mend_accented_i(lines, {plain.pixels, plain.width, plain.height});
  EXPECT_EQ(lines[0].words[0].text, "mi");
}

}  // namespace
}  // namespace mercavo
