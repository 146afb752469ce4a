/*
 * Checks agree_on_digit_glyphs, which compares the pixels of digits across several read words and
 * may change a doubtful word's digit to the reading that sure words give the same picture. The
 * helpers draw numbers from '#' faces into white cells, give each cell one word whose box is the
 * ink, run the agreement over all cells at once and collect each word's text afterwards. The cases
 * set the rules: two separate sure words must agree, and conflicting sure readings, touching
 * glyphs and non-numeric words change nothing. A second test feeds random input and only requires
 * the call to return.
 */
#include "capture/digit_glyphs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mercavo {
namespace {

// Digits of two made-up faces, '#' ink: a small one of 3 by 5 pixels and a larger one of 5 by 7.
const std::map<char, std::vector<std::string>> kSmall = {
    {'0', {"###", "# #", "# #", "# #", "###"}}, {'3', {"###", "  #", " ##", "  #", "###"}},
    {'8', {"###", "# #", "###", "# #", "###"}}, {'9', {"###", "# #", "###", "  #", "###"}},
    {'1', {" # ", "## ", " # ", " # ", "###"}},
};
const std::map<char, std::vector<std::string>> kLarge = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
};

// One cell showing `shown` in a face, read as `read` with a confidence; the word's box is the
// glyphs' ink.
struct Cell {
  // Grey pixels, one byte each in rows of width, 255 for paper and 0 for ink.
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  // Holds one line with one word; agree_on_digit_glyphs may rewrite that word's text in place.
  std::vector<platform::OcrLine> lines;
};

// Draws each character of shown side by side after a 3-pixel margin, each glyph followed by gap
// blank columns, and reports the word as read with the given confidence.
Cell draw(const std::map<char, std::vector<std::string>>& face, const std::string& shown,
          const std::string& read, float confidence, std::uint32_t gap = 1) {
  // Every glyph in a face has the size of its '0', so that digit must be in the face.
  const auto glyph_width = static_cast<std::uint32_t>(face.at('0')[0].size());
  const auto glyph_height = static_cast<std::uint32_t>(face.at('0').size());
  Cell cell;
  const std::uint32_t margin = 3;
  // For the small face and "900": 2 * 3 + 3 * (3 + 1) = 18 wide, and 2 * 3 + 5 = 11 high.
  cell.width = 2 * margin + static_cast<std::uint32_t>(shown.size()) * (glyph_width + gap);
  cell.height = 2 * margin + glyph_height;
  cell.pixels.assign(std::size_t{cell.width} * cell.height, 255);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const auto& rows = face.at(shown[k]);
    for (std::uint32_t r = 0; r < glyph_height; ++r)
      for (std::uint32_t c = 0; c < glyph_width; ++c)
        if (rows[r][c] == '#')
          cell.pixels[std::size_t{margin + r} * cell.width + margin +
                      static_cast<std::uint32_t>(k) * (glyph_width + gap) + c] = 0;
  }
  // The last glyph's gap is not ink: "900" in the small face gives 3 * 4 - 1 = 11.
  const auto ink_width = static_cast<float>(shown.size() * (glyph_width + gap) - gap);
  platform::OcrWord word{read, static_cast<float>(margin), static_cast<float>(margin), ink_width,
                         static_cast<float>(glyph_height)};
  word.confidence = confidence;
  cell.lines = {platform::OcrLine{{word}}};
  return cell;
}

struct Read {
  std::string shown, read;
  float confidence;
  std::uint32_t gap = 1;  // 0: glyphs that touch
};

std::vector<std::string> agreed(const std::map<char, std::vector<std::string>>& face,
                                const std::vector<Read>& reads) {
  std::vector<Cell> cells;
  for (const Read& r : reads) cells.push_back(draw(face, r.shown, r.read, r.confidence, r.gap));
  std::vector<ReadCell> read_cells;
  // Pointers into cells are taken only after every cell is pushed, since a later push_back could
  // move earlier cells and leave these pointers dangling.
  for (Cell& c : cells) read_cells.push_back({&c.lines, {c.pixels, c.width, c.height}});
  agree_on_digit_glyphs(read_cells);
  std::vector<std::string> out;
  // Reads back the first word of each cell, which is the only word draw put there.
  for (const Cell& c : cells) out.push_back(c.lines[0].words[0].text);
  return out;
}

TEST(DigitGlyphs, ADoubtfulDigitTakesTheReadingSureWordsGiveItsPicture) {
  struct Case {
    const char* what;
    std::vector<Read> reads;
    std::vector<std::string> expected;
  } cases[] = {
      {"a nine read three where two sure words read it nine",
       {{"900", "900", 96}, {"19", "19", 93}, {"900", "300", 70}},
       {"900", "19", "900"}},
      {"a three read nine by a doubtful word, the sure ones read it three",
       {{"33", "33", 95}, {"313", "313", 97}, {"93", "99", 60}},
       {"33", "313", "93"}},
      {"one sure word is not enough", {{"900", "900", 96}, {"900", "300", 70}}, {"900", "300"}},
      {"sure words that disagree say nothing",
       {{"900", "900", 96}, {"91", "91", 92}, {"9", "3", 95}, {"900", "300", 70}},
       {"900", "91", "3", "300"}},
      {"a sure word keeps its reading",
       {{"900", "900", 96}, {"19", "19", 93}, {"900", "300", 91}},
       {"900", "19", "300"}},
      {"glyphs that touch cannot be told apart",
       {{"900", "900", 96}, {"19", "19", 93}, {"900", "300", 70, 0}},
       {"900", "19", "300"}},
      {"a zero read eight where the sure words read it zero",
       {{"80", "80", 96}, {"10", "10", 94}, {"10", "18", 60}},
       {"80", "10", "10"}},
      {"two places in one sure word are one vote",
       {{"99", "99", 96}, {"93", "33", 60}},
       {"99", "33"}},
      {"a word that is not a number is left as read",
       {{"900", "900", 96}, {"19", "19", 93}, {"900", "3OO", 70}},
       {"900", "19", "3OO"}},
  };
  // Every case has to hold in both faces, so the outcome cannot depend on glyph size.
  for (const auto* face : {&kSmall, &kLarge})
    for (const auto& c : cases) EXPECT_EQ(agreed(*face, c.reads), c.expected) << c.what;
}

// Only requires the call to return on such input; the texts it leaves are not compared.
TEST(DigitGlyphs, RandomPicturesAndReadingsAreHandledSafely) {
  std::uint32_t state = 12345;
  // A fixed-seed linear congruential step, so every run sees the same rounds; the shift drops the
  // state's low 8 bits.
  auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
  for (int round = 0; round < 200; ++round) {
    std::vector<Cell> cells(1 + next() % 4);
    std::vector<ReadCell> read_cells;
    for (Cell& c : cells) {
      // Widths 0 to 39 and heights 0 to 19, so some cells have no pixels at all.
      c.width = next() % 40;
      c.height = next() % 20;
      c.pixels.resize(std::size_t{c.width} * c.height);
      for (auto& p : c.pixels) p = static_cast<std::uint8_t>(next());
      std::string text;
      // Zero to seven characters drawn from digits, '$', '.', ',', '-' and 'a'.
      for (std::uint32_t k = next() % 8; k > 0; --k) text.push_back("0123456789$.,-a"[next() % 15]);
      // Box corners start from -5 and sizes from 0, so boxes can begin outside the picture or run
      // past its edge.
      platform::OcrWord word{text, static_cast<float>(next() % 50) - 5.0f,
                             static_cast<float>(next() % 30) - 5.0f,
                             static_cast<float>(next() % 60), static_cast<float>(next() % 30)};
      word.confidence = static_cast<float>(next() % 100);
      c.lines = {platform::OcrLine{{word}}};
      read_cells.push_back({&c.lines, {c.pixels, c.width, c.height}});
    }
    agree_on_digit_glyphs(read_cells);
  }
}

}  // namespace
}  // namespace mercavo
