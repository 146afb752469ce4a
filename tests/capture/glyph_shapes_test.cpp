/*
 * Tests the glyph-shape passes, which correct recognised text by checking the pixels under each
 * word. Each test draws a small grey picture from rows of characters, places word boxes over it in
 * the same pixel coordinates, runs one pass over the lines and checks the word's text afterwards.
 * Each rule is paired with lookalike glyphs it must leave alone, and with texts whose character
 * count doesn't match the glyphs found. The last test runs every pass in order on random pictures
 * and boxes and checks that no text is left empty.
 */
#include "capture/glyph_shapes.hpp"

#include "capture/accent_marks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mercavo {
namespace {

// A picture drawn in text: '#' ink, '+' the shade evening out gives a corner a stem and a bar
// each cover half of, '.' a faint edge, anything else white.
struct Drawing {
  // One grey byte per pixel, row after row; 0 is ink and 255 is white.
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  // The view the passes read, over this drawing's pixels and size.
  InkView view() const { return {pixels, width, height}; }
};

// The width comes from the first row, so every row must be equally long for pixel (x, y) to sit at
// y * width + x. Shades: '#' 0, '+' 127, '.' 170, anything else 255.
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
// The same as kRoundO except that the left column is filled at top and bottom, giving the square
// corners of a stem.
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
// A printed "D" enlarged twice: the soft ends of its bars and stem leave the corners blank, but
// its stem runs straight down nearly the whole glyph.
const std::vector<std::string> kSoftD = {
    "                    ",  //
    "   ######.          ",  //
    "  ###..###.         ",  //
    "  ##     ##         ",  //
    "  ##     ##         ",  //
    "  ##      ##        ",  //
    "  ##      ##  #   # ",  //
    "  ##      ##   # #  ",  //
    "  ##      ##    #   ",  //
    "  ##      ##    #   ",  //
    "  ##      ##   # #  ",  //
    "  ##      ##  #   # ",  //
    "  ##     ##         ",  //
    "  ##     ##         ",  //
    "  ###..###.         ",  //
    "   ######.          ",  //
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

// A box from (2, 1), 6 columns narrower and 2 rows shorter than the picture. For the 20 x 12
// pictures it spans columns 2 to 15 and rows 1 to 10, covering both the letter and the x.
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

// Only a D read over a glyph with round left corners becomes O. A stem, shaded corners or a long
// straight stem keep the D. The pass changes no letter other than D and leaves a D standing alone,
// and kSmallO's five rows are too few to decide.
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
      {"D with soft corners and a straight stem", &kSoftD, "Dx", "Dx"},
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

// A box sticking out on every side still reaches the glyph and mends it. A box starting at x 400,
// wholly right of the 20-wide picture, finds no glyph and leaves the text.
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

// "170" and one glyph after it, as a table cell shows "170 g": the digits stand on rows 2 to 10,
// the glyph in columns 17 to 21.
Drawing number_and_unit(const std::vector<std::string>& glyph) {
  // 16 rows of 26 columns. Each digit of "170" is drawn alike, as two stems two columns apart with
  // bars on rows 2 and 10, at columns 1, 6 and 11; only their height, rows 2 to 10, matters.
  std::vector<std::string> rows(16, std::string(26, ' '));
  for (std::size_t r = 2; r <= 10; ++r)
    for (std::size_t digit : {1u, 6u, 11u}) {
      const bool edge = r == 2 || r == 10;
      rows[r][digit] = rows[r][digit + 2] = '#';
      if (edge) rows[r][digit + 1] = '#';
    }
  // The glyph is copied from row 0 at column 17, so its leading blank rows set its height:
  // kLetterG's bowl starts on row 4 and its tail reaches row 13, below the digits' base.
  for (std::size_t r = 0; r < glyph.size(); ++r)
    for (std::size_t c = 0; c < glyph[r].size(); ++c) rows[r][17 + c] = glyph[r][c];
  return draw(rows);
}

// 14 rows, 4 of them blank, so the closed bowl sits on rows 4 to 8 and the tail runs down to row
// 13.
const std::vector<std::string> kLetterG = {
    "     ", "     ", "     ", "     ",  //
    " ####", "#   #", "#   #", "#   #", " ####", "    #", "    #", "    #", "#   #", " ### ",
};
// Open at the top, with a tail down to row 13 like the g.
const std::vector<std::string> kLetterY = {
    "     ", "     ", "     ", "     ",  //
    "#   #", "#   #", " # # ", " # # ", " # # ", "  #  ", "  #  ", "  #  ", " #   ", "##   ",
};
// Rows 2 to 10, as tall as the digits.
const std::vector<std::string> kCapitalE = {
    "     ", "     ",  //
    "#####", "#    ", "#    ", "#    ", "#### ", "#    ", "#    ", "#    ", "#####",
};
// As tall as the digits, so after the number it stands as a digit, not as a unit.
const std::vector<std::string> kDigitEight = {
    "     ", "     ",  //
    " ### ", "#   #", "#   #", "#   #", " ### ", "#   #", "#   #", "#   #", " ### ",
};

// After a number, a unit read 8, 9, y, 3, E or El becomes g where the glyph has a closed bowl
// below the digits' top and a tail below their base. Glyphs as tall as the digits, an open y, a
// preceding word and readings other than these are left.
TEST(UnitsByShape, AUnitReadAsADigitOrYAfterANumberIsAGWhereItsGlyphSaysSo) {
  struct Case {
    const char* what;
    const std::vector<std::string>* glyph;
    std::string number;
    std::string read;
    std::string expected;
  } cases[] = {
      {"a g read as 8", &kLetterG, "170", "8", "g"},
      {"a g read as 9", &kLetterG, "170", "9", "g"},
      {"a g read as y", &kLetterG, "170", "y", "g"},
      {"a g read as 3", &kLetterG, "170", "3", "g"},
      {"a g read as E", &kLetterG, "170", "E", "g"},
      {"a g read as El", &kLetterG, "170", "El", "g"},
      {"a capital E standing as high as the digits", &kCapitalE, "170", "E", "E"},
      {"a 3 of the digits' height", &kDigitEight, "170", "3", "3"},
      {"an 8 of the digits' height", &kDigitEight, "170", "8", "8"},
      {"a y, open on top", &kLetterY, "170", "y", "y"},
      {"after a word, not a number", &kLetterG, "Pan", "8", "8"},
      {"other letters are left to the engine", &kLetterG, "170", "q", "q"},
  };
  for (const auto& c : cases) {
    const Drawing picture = number_and_unit(*c.glyph);
    // The number box covers columns 1 to 13 and rows 2 to 10; the unit box covers columns 17 to 21
    // and rows 4 to 13.
    platform::OcrWord number{c.number, 1, 2, 13, 9};
    platform::OcrWord unit{c.read, 17, 4, 5, 10};
    std::vector<platform::OcrLine> lines{platform::OcrLine{{number, unit}}};
    mend_units_by_shape(lines, picture.view());
    EXPECT_EQ(lines[0].words[1].text, c.expected) << c.what;
  }
}

// "1" and one more digit drawn after it, 9 rows high, in columns 7 to 11.
Drawing one_and_digit(const std::vector<std::string>& digit) {
  // 13 rows of 16 columns; the 1 is a single stem at column 2, rows 2 to 10.
  std::vector<std::string> rows(13, std::string(16, ' '));
  for (std::size_t r = 2; r <= 10; ++r) rows[r][2] = '#';
  // Each digit row overwrites from column 7, starting at row 2, so the 9-row digits end on row 10
  // like the 1.
  for (std::size_t r = 0; r < digit.size(); ++r) rows[2 + r].replace(7, digit[r].size(), digit[r]);
  return draw(rows);
}

// A ring with a dot in its middle row.
const std::vector<std::string> kDottedZero = {
    " ### ", "#   #", "#   #", "#   #", "# # #", "#   #", "#   #", "#   #", " ### ",
};
const std::vector<std::string> kPlainZero = {
    " ### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### ",
};
// Loop on top, with the left side open below it.
const std::vector<std::string> kNine = {
    " ### ", "#   #", "#   #", " ####", "    #", "    #", "    #", "#   #", " ### ",
};

const std::vector<std::string> kEight = {
    " ### ", "#   #", "#   #", "#   #", " ### ", "#   #", "#   #", "#   #", " ### ",
};
// The left side is open on the rows where an 8's is closed.
const std::vector<std::string> kThree = {
    " ### ", "#   #", "    #", "    #", "  ## ", "    #", "    #", "#   #", " ### ",
};
// Loop below, with the right side open above it.
const std::vector<std::string> kSix = {
    " ### ", "#   #", "#    ", "#    ", "#### ", "#   #", "#   #", "#   #", " ### ",
};

// A "1" and the digit drawn, read as `read`: what the shape checks make of it.
struct DigitCase {
  const char* what;
  const std::vector<std::string>* digit;
  std::string read;
  std::string expected;
};

// One word box from (2, 2), 10 wide and 9 high, covers both the 1 and the digit, so the text's two
// characters must match two glyphs.
void expect_digit_mends(std::initializer_list<DigitCase> cases) {
  for (const auto& c : cases) {
    const Drawing picture = one_and_digit(*c.digit);
    std::vector<platform::OcrLine> lines{platform::OcrLine{{{c.read, 2, 2, 10, 9}}}};
    mend_digits_by_shape(lines, picture.view());
    EXPECT_EQ(lines[0].words[0].text, c.expected) << c.what;
  }
}

// An 8 read 3 becomes 8 because its left side is closed. A plain 0 read 6 becomes 0 because it has
// no open top above a loop. An 8 read 6 is left as it is, and three characters over two glyphs
// stop the pass.
TEST(DigitsByShape, AnEightReadAsAThreeOrAZeroReadAsASixIsPutBack) {
  expect_digit_mends({
      {"an 8 read 3", &kEight, "13", "18"},
      {"a 3, open on its left", &kThree, "13", "13"},
      {"a 0 read 6", &kPlainZero, "16", "10"},
      {"a 6, its loop below", &kSix, "16", "16"},
      {"an 8 read 6 is left to the engine", &kEight, "16", "16"},
      {"more characters than glyphs", &kEight, "1.3", "1.3"},
  });
}

// "1", a wide "8" and "0" 9 rows high, and a point after the "8" under its lower curve: the
// point shares a column with the "8" without touching it, as a bold printed face sets them.
Drawing number_with_tucked_point() {
  // 9 rows and 7 columns, widest at the lower loop; placed at columns 5 to 11.
  const std::vector<std::string> eight = {
      "  ###  ", " #   # ", " #   # ", "  ###  ", " #   # ",
      "#     #", "#     #", " #   # ", "  ###  ",
  };
  std::vector<std::string> rows(14, std::string(22, ' '));
  for (std::size_t r = 2; r <= 10; ++r) rows[r][2] = '#';
  for (std::size_t r = 0; r < eight.size(); ++r) rows[2 + r].replace(5, 7, eight[r]);
  // The point sits on row 11, columns 11 and 12, below the 8's last row. Column 11 holds 8 ink on
  // rows 7 and 8, so the point shares that column without touching it.
  rows[11].replace(11, 2, "##");
  // The 0 at columns 14 to 18, rows 2 to 10.
  for (std::size_t r = 0; r < kPlainZero.size(); ++r) rows[2 + r].replace(14, 5, kPlainZero[r]);
  return draw(rows);
}

// The picture holds four pieces: 1, 8, point and 0, even though the 8 and the point share column
// 11. "13.0" matches them one for one, so its 3 becomes 8. A text with the point elsewhere, or
// with five characters, is left.
TEST(DigitsByShape, DigitsSharingColumnsWithAPointAreTakenPieceByPiece) {
  struct Case {
    const char* what;
    std::string read;
    std::string expected;
  } cases[] = {
      {"an 8 read 3 before a tucked point", "13.0", "18.0"},
      {"a point read where a digit stands", "1.30", "1.30"},
      {"more characters than pieces", "13.00", "13.00"},
  };
  const Drawing picture = number_with_tucked_point();
  for (const auto& c : cases) {
    // A box from (1, 1), 19 by 11, covering all four pieces.
    std::vector<platform::OcrLine> lines{platform::OcrLine{{{c.read, 1, 1, 19, 11}}}};
    mend_digits_by_shape(lines, picture.view());
    EXPECT_EQ(lines[0].words[0].text, c.expected) << c.what;
  }
}

// A 9 over a ring with a central dot becomes 0. A real 9, a plain ring, mismatched counts and a
// non-numeric text are left.
TEST(DigitsByShape, ADottedZeroReadAsANineIsAZero) {
  expect_digit_mends({
      {"a dotted zero read 9", &kDottedZero, "19", "10"},
      {"a nine", &kNine, "19", "19"},
      {"a ring without a dot: nothing tells", &kPlainZero, "19", "19"},
      {"more characters than glyphs", &kDottedZero, "1.9", "1.9"},
      {"not a number", &kDottedZero, "l9x", "l9x"},
  });
}

// "2" and "L" drawn 9 rows high with `gap` blank columns between them.
Drawing two_and_l(std::size_t gap) {
  // The digit box has stems at columns 2 and 6 and bars on rows 2 and 10; the L's stem is at
  // column 8 + gap, with its foot reaching 12 + gap on row 10. Columns 7 to 7 + gap are blank, so
  // gap 3 leaves four blank columns and gap 1 leaves two.
  std::vector<std::string> rows(13, std::string(30, ' '));
  for (std::size_t r = 2; r <= 10; ++r) {
    rows[r][2] = rows[r][6] = '#';  // a box standing for the digit
    rows[r][8 + gap] = '#';         // the stem of the L
  }
  for (std::size_t c = 2; c <= 6; ++c) rows[2][c] = rows[10][c] = '#';
  for (std::size_t c = 8 + gap; c <= 12 + gap; ++c) rows[10][c] = '#';
  return draw(rows);
}

// A number and unit recognised as one word are split where the blank run between their glyphs is
// wide enough for a word space; the second word starts at the L's stem, x 8 + gap. A narrow gap,
// mismatched counts or a word not starting with a number keep one word.
TEST(UnitsFromNumbers, ANumberAndItsUnitReadAsOneWordArePartedAtAWordSpace) {
  struct Case {
    const char* what;
    std::size_t gap;
    std::string read;
    float box_width;  // the engine's box from x 2
    std::vector<std::string> expected;
  } cases[] = {
      {"a word space", 3, "2L", 14, {"2", "L"}},
      {"a box that stops at the number", 3, "2L", 5, {"2", "L"}},
      {"letters of one word", 1, "2L", 12, {"2L"}},
      {"more characters than glyphs", 3, "22L", 14, {"22L"}},
      {"no number first", 3, "xL", 14, {"xL"}},
  };
  for (const auto& c : cases) {
    const Drawing picture = two_and_l(c.gap);
    // With box_width 5 the box ends at column 6, before the L, yet the split still follows the
    // glyphs.
    std::vector<platform::OcrLine> lines{platform::OcrLine{{{c.read, 2, 2, c.box_width, 9}}}};
    part_units_from_numbers(lines, picture.view());
    std::vector<std::string> texts;
    for (const auto& word : lines[0].words) texts.push_back(word.text);
    EXPECT_EQ(texts, c.expected) << c.what;
    if (texts.size() == 2) {
      EXPECT_FLOAT_EQ(lines[0].words[1].x, static_cast<float>(8 + c.gap)) << c.what;
    }
  }
}

// "2L" then "In" drawn 9 rows high: "L" in columns 8 to 12, `gap` blank columns, then an "I" and
// an "n" one column apart.
Drawing unit_and_word(std::size_t gap) {
  std::vector<std::string> rows(13, std::string(40, ' '));
  const std::size_t i = 13 + gap, n = i + 2;
  for (std::size_t r = 2; r <= 10; ++r) {
    rows[r][2] = rows[r][6] = rows[r][8] = rows[r][i] = '#';
    if (r >= 5) rows[r][n] = rows[r][n + 3] = '#';
  }
  for (std::size_t c = 2; c <= 6; ++c) rows[2][c] = rows[10][c] = '#';
  for (std::size_t c = 8; c <= 12; ++c) rows[10][c] = '#';
  for (std::size_t c = n; c <= n + 3; ++c) rows[5][c] = '#';
  return draw(rows);
}

// "2LIn" splits into "2L" and "In" at a word space, the second word starting at the I, x 13 + gap.
// A lowercase next letter, a narrow gap, mismatched counts or a letter that is no unit keep one
// word.
TEST(UnitsFromNumbers, AUnitGluedToTheWordAfterItIsPartedAtAWordSpace) {
  struct Case {
    const char* what;
    std::size_t gap;
    std::string read;
    std::vector<std::string> expected;
  } cases[] = {
      {"a word space after the unit", 4, "2LIn", {"2L", "In"}},
      {"letters of one word", 1, "2LIn", {"2LIn"}},
      {"the word after it starts lowercase", 4, "2Lin", {"2Lin"}},
      {"more characters than glyphs", 4, "2LIon", {"2LIon"}},
      {"no unit", 4, "2XIn", {"2XIn"}},
  };
  for (const auto& c : cases) {
    const Drawing picture = unit_and_word(c.gap);
    std::vector<platform::OcrLine> lines{
        platform::OcrLine{{{c.read, 2, 2, static_cast<float>(18 + c.gap), 9}}}};
    part_units_from_numbers(lines, picture.view());
    std::vector<std::string> texts;
    for (const auto& word : lines[0].words) texts.push_back(word.text);
    EXPECT_EQ(texts, c.expected) << c.what;
    if (texts.size() == 2) {
      EXPECT_FLOAT_EQ(lines[0].words[1].x, static_cast<float>(13 + c.gap)) << c.what;
    }
  }
}

// A "P" box then the glyph, 9 rows high, and a point: "P.U." as a header shows it without its
// first point.
Drawing p_glyph_point(const std::vector<std::string>& glyph) {
  // The P is a stem at column 2, rows 2 to 10, with a bowl closed by bars on rows 2 and 6 and a
  // right side at column 5. The glyph starts at column 8, rows 2 to 10, and the point sits at (16,
  // 10).
  std::vector<std::string> rows(13, std::string(20, ' '));
  for (std::size_t r = 2; r <= 10; ++r) rows[r][2] = '#';
  for (std::size_t c = 2; c <= 5; ++c) rows[2][c] = rows[6][c] = '#';
  for (std::size_t r = 2; r <= 6; ++r) rows[r][5] = '#';
  for (std::size_t r = 0; r < glyph.size(); ++r) rows[2 + r].replace(8, glyph[r].size(), glyph[r]);
  rows[10][16] = '#';
  return draw(rows);
}

// Two stems joined at the bottom, so the right side rises the glyph's full height.
const std::vector<std::string> kU = {
    "##   ##", "##   ##", "##   ##", "##   ##", "##   ##",
    "##   ##", "##   ##", "##   ##", " ##### ",
};
const std::vector<std::string> kL = {
    "##     ", "##     ", "##     ", "##     ", "##     ",
    "##     ", "##     ", "##     ", "#######",
};
// The foot rises at its right end on two rows only, rows 8 and 9 of the picture.
const std::vector<std::string> kSerifL = {
    "###    ", " #     ", " #     ", " #     ", " #     ",
    " #     ", " #    #", " #    #", "#######",
};

// In a word read P, L, point, the L becomes U where its glyph has a stem rising on the right the
// whole height. An L, an L whose foot turns up, four characters over three glyphs, or another
// reading are left.
TEST(OpenCapitals, AnLWhoseGlyphRisesOnItsRightIsAU) {
  struct Case {
    const char* what;
    const std::vector<std::string>* glyph;
    std::string read;
    std::string expected;
  } cases[] = {
      {"a U read L", &kU, "PL.", "PU."},
      {"an L", &kL, "PL.", "PL."},
      {"an L whose foot turns up", &kSerifL, "PL.", "PL."},
      {"more characters than glyphs", &kU, "PLL.", "PLL."},
      {"read otherwise", &kU, "PV.", "PV."},
  };
  for (const auto& c : cases) {
    const Drawing picture = p_glyph_point(*c.glyph);
    // A box from (2, 2), 15 x 9, covering the P, the glyph and the point.
    std::vector<platform::OcrLine> lines{platform::OcrLine{{{c.read, 2, 2, 15, 9}}}};
    mend_open_capitals(lines, picture.view());
    EXPECT_EQ(lines[0].words[0].text, c.expected) << c.what;
  }
}

// Glyphs side by side, one column apart, on a baseline at row 12 (rows 0 to 15).
Drawing glyphs_side_by_side(const std::vector<const std::vector<std::string>*>& glyphs) {
  // Each row starts with two blank columns, then gets each glyph followed by one blank column, and
  // ends with two more blank columns.
  std::vector<std::string> rows(16, std::string(2, ' '));
  for (const auto* glyph : glyphs) {
    const std::size_t width = glyph->front().size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Offset so the glyph's last row lands on row 12: an 11-row capital takes rows 2 to 12, a
      // 6-row x-height letter rows 7 to 12.
      const std::size_t from = 13 - glyph->size();  // bottom row of the glyph on row 12
      rows[r] += r >= from && r < 13 ? (*glyph)[r - from] : std::string(width, ' ');
      rows[r] += ' ';
    }
  }
  for (auto& row : rows) row += "  ";
  return draw(rows);
}

// Capitals of eleven rows, x-height letters of six.
const std::vector<std::string> kCapitalC = {" #### ", "#    #", "#     ", "#     ",
                                            "#     ", "#     ", "#     ", "#     ",
                                            "#     ", "#    #", " #### "};
const std::vector<std::string> kSmallC = {" ### ", "#   #", "#    ", "#    ", "#   #", " ### "};
const std::vector<std::string> kXHeightO = {" ### ", "#   #", "#   #", "#   #", "#   #", " ### "};
const std::vector<std::string> kCapitalJ = {"  ####", "     #", "     #", "     #",
                                            "     #", "     #", "     #", "     #",
                                            "#    #", "#    #", " #### "};
// A lowercase "j" without its descender, as tall as a capital with its dot.
const std::vector<std::string> kDottedJ = {"    #", "     ", "     ", "     ", "     ", "    #",
                                           "    #", "    #", "    #", "#   #", " ### "};
// As tall as a capital, eleven rows.
const std::vector<std::string> kDigitOne = {"  #", " ##", "# #", "  #", "  #", "  #",
                                            "  #", "  #", "  #", "  #", "  #"};
// Five rows on the baseline, so its bar lands on row 8.
const std::vector<std::string> kHyphen = {"###", "   ", "   ", "   ", "   "};
// A "c" and an "l" drawn as one glyph: as tall as a capital, but two letters wide.
const std::vector<std::string> kTouchingCl = {"      #", "      #", "      #", "      #",
                                              "      #", " #### #", "#    ##", "#     #",
                                              "#     #", "#    ##", " #### #"};

// An A read alone becomes 4 when the glyph rests on one stem right of its middle. Two legs or feet
// keep the A, as do a glyph of few rows and a longer word.
TEST(FoursByShape, AGlyphReadAStandingOnOneStemRightOfItsMiddleIsAFour) {
  // 13 columns wide, with its stem on columns 8 to 10, right of the middle column 6.
  const std::vector<std::string> closed_four = {
      "             ", "       ####  ", "      #####  ", "     ## ###  ", "    ##  ###  ",
      "   ##   ###  ", "  ##    ###  ", " ############", "        ###  ", "        ###  ",
      "        ###  ", "        #### ", "             ",
  };
  const std::vector<std::string> open_four = {
      "             ", "   #     #   ", "   #     #   ", "  #      #   ", "  #      #   ",
      " #       #   ", " #########   ", "         #   ", "         #   ", "         #   ",
      "         #   ", "         #   ", "             ",
  };
  const std::vector<std::string> sans_a = {
      "             ", "      #      ", "     # #     ", "     # #     ", "    #   #    ",
      "    #   #    ", "   #     #   ", "   #######   ", "  #       #  ", "  #       #  ",
      " #         # ", " #         # ", "             ",
  };
  const std::vector<std::string> serif_a = {
      "             ", "      #      ", "     ##      ", "     # #     ", "    #  #     ",
      "    #   #    ", "   #######   ", "   #     #   ", "  #      ##  ", "  #       #  ",
      " ###    #### ", "             ", "             ",
  };
  const std::vector<std::string> small_four = {
      "             ", "      ##     ", "    #  #     ", "  #######    ",
      "       #     ", "       #     ", "             ",
  };
  struct Case {
    const char* what;
    const std::vector<std::string>* glyph;
    std::string read, expected;
  } cases[] = {
      {"a printed 4, its triangle closed", &closed_four, "A", "4"},
      {"a 4 open at the top", &open_four, "A", "4"},
      {"an A on two legs", &sans_a, "A", "A"},
      {"an A with feet", &serif_a, "A", "A"},
      {"too small to tell", &small_four, "A", "A"},
      {"only a word read A alone", &closed_four, "Al", "Al"},
  };
  for (const auto& c : cases) {
    const Drawing picture = draw(*c.glyph);
    const auto width = static_cast<float>(picture.width),
               height = static_cast<float>(picture.height);
    // The box covers the whole picture.
    std::vector<platform::OcrLine> lines{platform::OcrLine{{{c.read, 0, 0, width, height}}}};
    mend_fours_read_as_a(lines, picture.view());
    EXPECT_EQ(lines[0].words[0].text, c.expected) << c.what;
  }
}

// A first letter read lowercase becomes a capital when its glyph rises above the x-height the
// following letters set: the capital C and J reach row 2, over 6-row o's. A small c, a j whose top
// is a separate dot, a c joined to a tall l, a letter already capital, and a letter read e are
// left.
TEST(CapitalsByHeight, AFirstLetterReadLowercaseIsACapitalWhereItStandsAboveTheXHeight) {
  struct Case {
    const char* what;
    std::vector<const std::vector<std::string>*> glyphs;
    std::string read;
    std::string expected;
  } cases[] = {
      {"a capital C read c", {&kCapitalC, &kXHeightO, &kXHeightO}, "coo", "Coo"},
      {"a c of the x-height", {&kSmallC, &kXHeightO, &kXHeightO}, "coo", "coo"},
      {"a J read j", {&kCapitalJ, &kXHeightO, &kXHeightO}, "joo", "Joo"},
      {"a j with its dot", {&kDottedJ, &kXHeightO, &kXHeightO}, "joo", "joo"},
      {"a code's capital C read c", {&kCapitalC, &kHyphen, &kDigitOne, &kDigitOne}, "c-11", "C-11"},
      {"a code's small c", {&kSmallC, &kHyphen, &kDigitOne, &kDigitOne}, "c-11", "c-11"},
      {"a c touching a tall letter", {&kTouchingCl, &kXHeightO, &kXHeightO}, "cloo", "cloo"},
      {"a capital already", {&kCapitalC, &kXHeightO, &kXHeightO}, "Coo", "Coo"},
      {"a letter of no capital shape", {&kCapitalC, &kXHeightO, &kXHeightO}, "eoo", "eoo"},
  };
  for (const auto& c : cases) {
    const Drawing picture = glyphs_side_by_side(c.glyphs);
    // A box from (2, 1), 4 columns narrower than the picture and 13 rows high, covering rows 1 to
    // 13.
    platform::OcrWord word{c.read, 2, 1, static_cast<float>(picture.width) - 4, 13};
    std::vector<platform::OcrLine> lines{platform::OcrLine{{word}}};
    mend_lowercase_of_capital_height(lines, picture.view());
    EXPECT_EQ(lines[0].words[0].text, c.expected) << c.what;
  }
}

// A "k" (arms from the x-height) and a "K" (arms the whole height), each with a "g" after it.
const std::vector<std::string> kSmallK = {"#    ", "#    ", "#    ", "#    ", "#  # ",
                                          "# #  ", "##   ", "# #  ", "#  # ", "#   #"};
// Its arms reach both its top and its bottom row.
const std::vector<std::string> kCapitalK = {"#   #", "#  # ", "#  # ", "# #  ", "# #  ",
                                            "##   ", "# #  ", "#  # ", "#  # ", "#   #"};
// 9 rows, with a closed bowl on top and a tail below.
const std::vector<std::string> kShortG = {" ####", "#   #", "#   #", "#   #", " ####",
                                          "    #", "    #", "#   #", " ### "};

// A digit-sized box (columns 2 to 6, rows 3 to 12), then an "m" of x-height (columns 10 to 14,
// rows 7 to 12) and what `after` draws right of it: columns from 15, rows from 2.
Drawing number_and_m(const std::vector<std::string>& after) {
  // 14 rows of 24 columns.
  std::vector<std::string> rows(14, std::string(24, ' '));
  for (std::size_t r = 3; r <= 12; ++r) rows[r][2] = rows[r][6] = '#';
  for (std::size_t c = 2; c <= 6; ++c) rows[3][c] = rows[12][c] = '#';
  rows[7].replace(10, 5, "#####");
  for (std::size_t r = 8; r <= 12; ++r) rows[r].replace(10, 5, "# # #");
  // after's first row lands on row 2 at column 15; an empty first string leaves row 2 blank.
  for (std::size_t r = 0; r < after.size(); ++r) rows[2 + r].replace(15, after[r].size(), after[r]);
  return draw(rows);
}

// After a number, mil or m over an m followed only by one stem rising above the m's top becomes
// ml. An i beside the l, whether apart or touching with its dot separate, a stem no taller than
// the m, nothing after the m, or a word before it leave the text.
TEST(UnitsByShape, MlReadMilOrMIsMlWhereTheMHasOnlyATallStemAfterIt) {
  // Rows 2 to 12 right of the "m": an "l" rising above it, an "i" with its dot, both.
  const std::vector<std::string> l = {"",    "  #", "  #", "  #", "  #", "  #",
                                      "  #", "  #", "  #", "  #", "  #"};
  // The i is at column 17, its dot on row 4 apart from its stem on rows 6 to 12; the l is at
  // column 19, rows 3 to 12.
  const std::vector<std::string> i_and_l = {"",      "    #", "  # #", "    #", "  # #", "  # #",
                                            "  # #", "  # #", "  # #", "  # #", "  # #"};
  // The same i at column 17, now touching the l at column 18 along its stem.
  const std::vector<std::string> il_touching = {"",     "   #", "  ##", "   #", "  ##", "  ##",
                                                "  ##", "  ##", "  ##", "  ##", "  ##"};
  // Column 17, rows 7 to 12: its top on the m's top row.
  const std::vector<std::string> short_stem = {"",    "",    "",    "",    "",   "  #",
                                               "  #", "  #", "  #", "  #", "  #"};
  struct Case {
    const char* what;
    const std::vector<std::string>* after;
    std::string number, read, expected;
  } cases[] = {
      {"mil where the picture shows m and l", &l, "600", "mil", "ml"},
      {"m where the picture shows m and l", &l, "600", "m", "ml"},
      {"an i and an l", &i_and_l, "600", "mil", "mil"},
      {"an i touching the l, its dot apart", &il_touching, "600", "mil", "mil"},
      {"a stem no taller than the m", &short_stem, "600", "mil", "mil"},
      {"nothing after the m", nullptr, "600", "m", "m"},
      {"not after a number", &l, "Pan", "mil", "mil"},
  };
  for (const auto& c : cases) {
    const Drawing picture = number_and_m(c.after ? *c.after : std::vector<std::string>{});
    // The number box covers the digit box; the unit box runs from column 10, 10 wide, over the m
    // and what follows it.
    platform::OcrWord number{c.number, 2, 3, 5, 10};
    platform::OcrWord unit{c.read, 10, 3, 10, 10};
    std::vector<platform::OcrLine> lines{platform::OcrLine{{number, unit}}};
    mend_units_by_shape(lines, picture.view());
    EXPECT_EQ(lines[0].words[1].text, c.expected) << c.what;
  }
}

// A unit read Kg after a number becomes kg when the first letter's arms start at the g's top, row
// 6. A K with arms reaching its top row is left.
TEST(UnitsByShape, KgWhoseFirstLetterHasTheArmsOfAKIsKg) {
  struct Case {
    const char* what;
    const std::vector<std::string>* first;
    std::string expected;
  } cases[] = {
      {"a k read K", &kSmallK, "kg"},
      {"a capital K", &kCapitalK, "Kg"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> rows(16, std::string(30, ' '));
    // The letter goes at columns 8 to 12, rows 2 to 11, and the g at columns 15 to 19, rows 6 to
    // 14.
    for (std::size_t r = 2; r <= 11; ++r) rows[r][1] = rows[r][3] = '#';  // "11", the number
    for (std::size_t r = 0; r < c.first->size(); ++r) rows[2 + r].replace(8, 5, (*c.first)[r]);
    for (std::size_t r = 0; r < kShortG.size(); ++r) rows[6 + r].replace(15, 5, kShortG[r]);
    const Drawing picture = draw(rows);
    std::vector<platform::OcrLine> lines{
        platform::OcrLine{{{"11", 1, 2, 3, 10}, {"Kg", 8, 2, 12, 13}}}};
    mend_units_by_shape(lines, picture.view());
    EXPECT_EQ(lines[0].words[1].text, c.expected) << c.what;
  }
}

// A unit with no number before it on its line, or one whose box starts at x 400 outside the
// 26-wide picture, keeps its text.
TEST(UnitsByShape, AUnitFirstOnItsLineOrBoxedOutsideThePictureIsLeftAlone) {
  const Drawing picture = number_and_unit(kLetterG);
  std::vector<platform::OcrLine> lines{platform::OcrLine{{{"8", 17, 4, 5, 10}}}};
  mend_units_by_shape(lines, picture.view());
  EXPECT_EQ(lines[0].words[0].text, "8");
  lines = {platform::OcrLine{{{"170", 1, 2, 13, 9}, {"8", 400, 4, 5, 10}}}};
  mend_units_by_shape(lines, picture.view());
  EXPECT_EQ(lines[0].words[1].text, "8");
}

}  // namespace
}  // namespace mercavo

namespace mercavo {
namespace {

// Every check over random pictures and word boxes anywhere, at the edges and outside: nothing
// is read outside the picture (the sanitizer builds watch) and texts keep their form.
TEST(GlyphChecks, RandomPicturesAndBoxesAreSafe) {
  // A fixed seed makes every run draw the same 200 pictures. Each step is a linear congruential
  // update, and the low 8 bits, which repeat fastest, are dropped.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const char* texts[] = {"Dx",   "D",     "170",  "8",   "9",   "y",     "$19",
                         "9.99", "mi",    "maiz", "ñi",  "Tes", "cloro", "c-12",
                         "PL.",  "1LDon", "Lí",   "mil", "m",   "3.8",   "A"};
  for (int round = 0; round < 200; ++round) {
    // Pictures of 1 to 40 by 1 to 30 pixels, about one pixel in three ink.
    const std::uint32_t width = 1 + next() % 40, height = 1 + next() % 30;
    std::vector<std::uint8_t> pixels(std::size_t{width} * height);
    for (auto& p : pixels) p = next() % 3 == 0 ? 0 : 255;
    const InkView view{pixels, width, height};
    std::vector<platform::OcrLine> lines(1);
    for (int w = 0; w < 4; ++w) {
      auto coordinate = [&](std::uint32_t size) {
        // Coordinates run from -10 to size + 9, so boxes start before, inside and past the
        // picture; widths and heights run from 0 to 29, zero included.
        return static_cast<float>(static_cast<int>(next() % (size + 20)) - 10);
      };
      platform::OcrWord word{texts[next() % std::size(texts)], coordinate(width),
                             coordinate(height), static_cast<float>(next() % 30),
                             static_cast<float>(next() % 30)};
      lines[0].words.push_back(word);
    }
    // The passes run one after another on the same lines, so later passes see words the earlier
    // ones changed or split.
    mend_round_capitals(lines, view);
    mend_units_by_shape(lines, view);
    mend_digits_by_shape(lines, view);
    part_units_from_numbers(lines, view);
    mend_open_capitals(lines, view);
    mend_accented_i(lines, view);
    mend_lowercase_of_capital_height(lines, view);
    mend_fours_read_as_a(lines, view);
    // No pass may leave a word with empty text.
    for (const auto& word : lines[0].words) EXPECT_FALSE(word.text.empty());
    (void)starts_with_dollar_sign(view);
    (void)may_start_with_dollar_sign(view);
    (void)count_glyphs(view);
  }
}

}  // namespace
}  // namespace mercavo
