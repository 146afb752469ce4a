#include "capture/glyph_shapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mercavo {
namespace {

// A picture drawn in text: '#' ink, '+' the shade evening out gives a corner a stem and a bar
// each cover half of, '.' a faint edge, anything else white.
struct Drawing {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  InkView view() const { return {pixels, width, height}; }
};

Drawing draw(const std::vector<std::string>& rows) {
  Drawing out;
  out.height = static_cast<std::uint32_t>(rows.size());
  out.width = static_cast<std::uint32_t>(rows.front().size());
  for (const auto& row : rows)
    for (char c : row) out.pixels.push_back(c == '#' ? 0 : c == '+' ? 127 : c == '.' ? 170 : 255);
  return out;
}

// A narrow monospaced "O" and "D" as evened-out screens show them, a "x" after each.
const std::vector<std::string> kRoundO = {
    "                    ",  //
    "   .###.            ",  //
    "  .##.##.           ",  //
    "  ##   ##           ",  //
    "  ##   ##  #   #    ",  //
    "  ##   ##   # #     ",  //
    "  ##   ##    #      ",  //
    "  ##   ##   # #     ",  //
    "  ##   ##  #   #    ",  //
    "  .##.##.           ",  //
    "   .###.            ",  //
    "                    ",  //
};
const std::vector<std::string> kStemD = {
    "                    ",  //
    "  #####.            ",  //
    "  ##..##.           ",  //
    "  ##   ##           ",  //
    "  ##   ##  #   #    ",  //
    "  ##   ##   # #     ",  //
    "  ##   ##    #      ",  //
    "  ##   ##   # #     ",  //
    "  ##   ##  #   #    ",  //
    "  ##..##.           ",  //
    "  #####.            ",  //
    "                    ",  //
};
// A "D" whose stem and bars stand half a pixel off the grid: its corners are shaded, not blank.
const std::vector<std::string> kShadedD = {
    "                    ",  //
    "  +####.            ",  //
    "  +#..##.           ",  //
    "  +#   ##           ",  //
    "  +#   ##  #   #    ",  //
    "  +#   ##   # #     ",  //
    "  +#   ##    #      ",  //
    "  +#   ##   # #     ",  //
    "  +#   ##  #   #    ",  //
    "  +#..##.           ",  //
    "  +####.            ",  //
    "                    ",  //
};
// Too small to tell: five rows.
const std::vector<std::string> kSmallO = {
    "          ",  //
    "   ###    ",  //
    "  #   #   ",  //
    "  #   #   ",  //
    "  #   #   ",  //
    "   ###    ",  //
    "          ",  //
};

std::vector<platform::OcrLine> word_over(const Drawing& picture, std::string text) {
  platform::OcrWord word;
  word.text = std::move(text);
  word.x = 2;
  word.y = 1;
  word.width = static_cast<float>(picture.width) - 6;
  word.height = static_cast<float>(picture.height) - 2;
  word.confidence = 85;
  return {platform::OcrLine{{word}}};
}

TEST(RoundCapitals, AnOReadAsDIsPutBackOnlyWhereTheGlyphHasNoStem) {
  struct Case {
    const char* what;
    const std::vector<std::string>* picture;
    std::string read;
    std::string expected;
  } cases[] = {
      {"round O read D", &kRoundO, "Dx", "Ox"},
      {"D with a stem", &kStemD, "Dx", "Dx"},
      {"D half a pixel off the grid", &kShadedD, "Dx", "Dx"},
      {"round O read as another letter", &kRoundO, "Cx", "Cx"},
      {"a lone D is no word to mend", &kRoundO, "D", "D"},
      {"too small to tell", &kSmallO, "Dx", "Dx"},
  };
  for (const auto& c : cases) {
    const Drawing picture = draw(*c.picture);
    auto lines = word_over(picture, c.read);
    mend_round_capitals(lines, picture.view());
    EXPECT_EQ(lines[0].words[0].text, c.expected) << c.what;
  }
}

TEST(RoundCapitals, BoxesAtTheEdgeOrOutsideThePictureAreSafe) {
  const Drawing picture = draw(kRoundO);
  auto lines = word_over(picture, "Dx");
  lines[0].words[0].x = -5;
  lines[0].words[0].width = 500;
  lines[0].words[0].y = -3;
  lines[0].words[0].height = 300;
  mend_round_capitals(lines, picture.view());
  EXPECT_EQ(lines[0].words[0].text, "Ox");
  lines[0].words[0].text = "Dx";
  lines[0].words[0].x = 400;
  mend_round_capitals(lines, picture.view());
  EXPECT_EQ(lines[0].words[0].text, "Dx");
}

}  // namespace
}  // namespace mercavo
