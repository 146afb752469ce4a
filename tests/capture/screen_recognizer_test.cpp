// The screen recogniser's parts: text evened out to dark on white, cells, joined number pieces,
// the pool and the memory of recognised cells, with a scripted engine.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capture/number_words.hpp"
#include "capture/recognizer_pool.hpp"
#include "capture/screen_recognizer.hpp"
#include "capture/text_cells.hpp"
#include "platform/fake/fake_text_recognizer.hpp"

namespace mercavo {
namespace {

using platform::OcrLine;
using platform::OcrWord;

// A grey picture of `width` x `height` in one shade.
GreyPicture flat_picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  return {std::vector<std::uint8_t>(std::size_t{width} * height, shade), width, height};
}

void fill(GreyPicture& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
          std::uint8_t shade) {
  for (std::uint32_t r = y; r < y + h; ++r)
    for (std::uint32_t c = x; c < x + w; ++c) p.pixels[std::size_t{r} * p.width + c] = shade;
}

// A blob that stands for a letter: a ring 6 wide and 9 high.
void letter(GreyPicture& p, std::uint32_t x, std::uint32_t y, std::uint8_t shade) {
  fill(p, x, y, 6, 2, shade);
  fill(p, x, y + 7, 6, 2, shade);
  fill(p, x, y, 2, 9, shade);
  fill(p, x + 4, y, 2, 9, shade);
}

std::uint8_t at(const GreyPicture& p, std::uint32_t x, std::uint32_t y) {
  return p.pixels[std::size_t{y} * p.width + x];
}

TEST(EvenOutText, TextIsDarkOnWhiteWhateverItsColours) {
  GreyPicture p = flat_picture(400, 120, 250);  // light page
  fill(p, 0, 40, 400, 30, 30);                  // dark band across
  letter(p, 20, 10, 20);                        // dark letter on the page
  letter(p, 20, 50, 240);                       // light letter on the band
  fill(p, 0, 100, 400, 1, 160);                 // a grid line
  fill(p, 300, 0, 1, 120, 160);                 // a column line
  const GreyPicture out = even_out_text(p.pixels, p.width, p.height);
  EXPECT_LT(at(out, 20, 10), 100) << "dark letter on light page";
  EXPECT_LT(at(out, 20, 50), 100) << "light letter on dark band";
  EXPECT_EQ(at(out, 100, 55), 255) << "the band itself";
  EXPECT_EQ(at(out, 100, 100), 255) << "grid line";
  EXPECT_EQ(at(out, 300, 20), 255) << "column line";
  EXPECT_EQ(at(out, 22, 13), 255) << "inside the letter's ring";
}

TEST(EvenOutText, ADarkBandBetweenGridLinesOfAWideScreenIsBackground) {
  GreyPicture p = flat_picture(1920, 120, 250);
  fill(p, 0, 40, 1920, 24, 30);                                         // a selected row, dark
  for (std::uint32_t x : {10u, 50u, 400u}) fill(p, x, 0, 1, 120, 160);  // grid lines
  letter(p, 24, 47, 240);  // a quantity in the narrow first column
  const GreyPicture out = even_out_text(p.pixels, p.width, p.height);
  EXPECT_EQ(at(out, 14, 50), 255) << "the band in the narrow column";
  EXPECT_LT(at(out, 24, 47), 100) << "the quantity on it";
}

TEST(EvenOutText, EmptyOrShortPicturesGiveWhite) {
  EXPECT_TRUE(even_out_text({}, 0, 0).pixels.empty());
  const std::vector<std::uint8_t> few(10, 0);
  const GreyPicture out = even_out_text(few, 10, 10);
  EXPECT_EQ(out.pixels, std::vector<std::uint8_t>(100, 255));
}

TEST(TextCells, ColumnsAndLinesBecomeCells) {
  GreyPicture p = flat_picture(300, 80, 255);
  // Line one: a word of three letters, a wide gap, a word of two letters.
  for (std::uint32_t x : {10u, 18u, 26u, 200u, 208u}) letter(p, x, 10, 0);
  // Line two, under the first word only.
  for (std::uint32_t x : {10u, 18u}) letter(p, x, 40, 0);
  const std::vector<TextCell> cells = find_text_cells(p);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].x, 10u);
  EXPECT_EQ(cells[0].y, 10u);
  EXPECT_EQ(cells[0].width, 22u);
  EXPECT_EQ(cells[0].height, 9u);
  EXPECT_EQ(cells[1].x, 200u);
  EXPECT_EQ(cells[2].y, 40u);
  EXPECT_TRUE(find_text_cells(flat_picture(50, 50, 255)).empty());
}

TEST(TextCells, AccentsStandingApartStayWithTheirWord) {
  GreyPicture p = flat_picture(300, 120, 255);
  // Two lines with ascenders (height 13), so the usual line is 13 high.
  for (std::uint32_t y : {10u, 90u}) {
    for (std::uint32_t x : {10u, 18u}) letter(p, x, y + 4, 0);
    fill(p, 26, y, 2, 13, 0);
  }
  // A word of short letters alone on its line, one accent two rows above it ("económico").
  for (std::uint32_t x : {10u, 18u, 26u}) letter(p, x, 50, 0);
  fill(p, 20, 46, 3, 2, 0);
  const std::vector<TextCell> cells = find_text_cells(p);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[1].y, 46u);
  EXPECT_EQ(cells[1].height, 13u);
  // A line of its own one row-gap below is not an accent: it stays a cell of its own.
  GreyPicture two = flat_picture(300, 80, 255);
  for (std::uint32_t x : {10u, 18u}) letter(two, x, 10, 0);
  for (std::uint32_t x : {10u, 18u}) letter(two, x, 24, 0);
  EXPECT_EQ(find_text_cells(two).size(), 2u);
}

TEST(TextCells, LongLinesOfThreeWordsOrMoreArePartedAtAWordGap) {
  struct Case {
    std::vector<std::uint32_t> letters;  // letters a word; letters 2 pixels apart, words 5
    std::size_t cells;
  };
  const std::vector<Case> cases = {
      {{6, 6, 6}, 2},  // 18 letters and two spaces: wider than 8 heights, parted in two
      {{8, 8}, 1},     // two words: not parted
      {{16}, 1},       // one long word: its letter gaps are no word gaps
      {{3, 3}, 1},     // short
  };
  for (const Case& c : cases) {
    GreyPicture p = flat_picture(400, 40, 255);
    std::uint32_t x = 10;
    for (std::uint32_t word : c.letters) {
      for (std::uint32_t k = 0; k < word; ++k, x += 8) letter(p, x, 15, 0);
      x += 5 - 2;
    }
    const std::vector<TextCell> cells = find_text_cells(p);
    EXPECT_EQ(cells.size(), c.cells) << c.letters.size() << " words";
    // The pieces keep the line's rows and stay in reading order.
    for (std::size_t i = 1; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].y, cells[0].y);
      EXPECT_EQ(cells[i].height, cells[0].height);
      EXPECT_GT(cells[i].x, cells[i - 1].x + cells[i - 1].width);
    }
  }
}

TEST(JoinSplitNumbers, JoinsOnlyPiecesOfOneNumber) {
  struct Case {
    std::vector<std::pair<std::string, float>> words;  // text, left; each 8 wide per character
    std::vector<std::string> joined;
  };
  const std::vector<Case> cases = {
      {{{"$123.", 0}, {"30", 42}}, {"$123.30"}},
      {{{"1,", 0}, {"234.50", 18}}, {"1,234.50"}},
      {{{"$", 0}, {"18.50", 12}}, {"$18.50"}},
      {{{"123", 0}, {",45", 26}}, {"123,45"}},
      {{{"$123.", 0}, {"30", 60}}, {"$123.", "30"}},  // gap too wide
      {{{"2", 0}, {"30", 12}}, {"2", "30"}},          // two whole numbers
      {{{"Pan", 0}, {"30", 28}}, {"Pan", "30"}},      // a word
      {{{"600", 0}, {"ml", 28}}, {"600", "ml"}},
      // A point read as a space, one character wide: the cents come back.
      {{{"4,608", 0}, {"92", 48}}, {"4,608.92"}},
      {{{"4.608", 0}, {"92", 48}}, {"4.608,92"}},
      {{{"12", 0}, {"50", 30}}, {"12", "50"}},        // too short for a price
      {{{"4,608", 0}, {"92", 80}}, {"4,608", "92"}},  // too far apart
      // A heavy point read as a mark of its own.
      {{{"$33042", 0}, {"-", 52}, {"06", 60}}, {"$33042.06"}},
      {{{"1.234", 0}, {"-", 44}, {"50", 52}}, {"1.234,50"}},
      {{{"12", 0}, {"-", 20}, {"2024", 28}}, {"12", "-", "2024"}},  // not cents
      // A dollar sign read as "5" or "S", or standing apart, a space before a price.
      {{{"5", 0}, {"193,00", 16}}, {"$193,00"}},
      {{{"S", 0}, {"12.50", 14}}, {"$12.50"}},
      {{{"$", 0}, {"495.78", 16}}, {"$495.78"}},
      {{{"5", 0}, {"193", 16}}, {"5", "193"}},        // no decimals: two numbers
      {{{"5", 0}, {"193,00", 40}}, {"5", "193,00"}},  // a column apart
  };
  for (const Case& c : cases) {
    OcrLine line;
    for (const auto& [text, x] : c.words)
      line.words.push_back({text, x, 0, 8.0f * static_cast<float>(text.size()), 14});
    join_split_numbers(line);
    std::vector<std::string> got;
    for (const OcrWord& w : line.words) got.push_back(w.text);
    EXPECT_EQ(got, c.joined) << c.words.front().first;
  }
}

TEST(MendUnitsAfterNumbers, OnlyMisreadUnitsRightAfterANumber) {
  struct Case {
    std::vector<std::string> words, mended;
  };
  const std::vector<Case> cases = {
      {{"Cloro", "600", "mi"}, {"Cloro", "600", "ml"}},
      {{"Avena", "250", "yg"}, {"Avena", "250", "g"}},
      {{"Queso", "1.5", "Q"}, {"Queso", "1.5", "g"}},
      {{"Lo", "mi", "casa"}, {"Lo", "mi", "casa"}},    // no number before it
      {{"Pan", "$12", "mi"}, {"Pan", "$12", "mi"}},    // money, not a measure
      {{"Pan", "600", "mil"}, {"Pan", "600", "mil"}},  // a word of its own
  };
  for (const Case& c : cases) {
    OcrLine line;
    float x = 0;
    for (const std::string& text : c.words) {
      line.words.push_back({text, x, 0, 20, 14});
      x += 30;
    }
    mend_units_after_numbers(line);
    std::vector<std::string> got;
    for (const OcrWord& w : line.words) got.push_back(w.text);
    EXPECT_EQ(got, c.mended) << c.words.back();
  }
}

TEST(QuotesInsideMoney, AreDroppedWhereTheMoneyReadsWellWithoutThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"21'798,24", "21798,24"}, {"$1\u2019234.50", "$1234.50"}, {"1'234'567.00", "1234567.00"},
      {"'12.50", "'12.50"},  // not between digits
      {"12'5", "12'5"},      // no money without it either
      {"D'Gari", "D'Gari"},  // a name
      {"12.50", "12.50"},
  };
  for (const auto& [read, kept] : cases) {
    OcrLine line{{{read, 0, 0, 60, 14}}};
    drop_quotes_inside_money(line);
    EXPECT_EQ(line.words[0].text, kept) << read;
  }
}

TEST(MendUnitsAfterNumbers, AUnitOpeningTheLineBelowItsNumber) {
  struct Case {
    const char* what;
    OcrWord number, unit;
    std::string mended;
  };
  const std::vector<Case> cases = {
      {"right below the number", {"600", 100, 0, 30, 14}, {"mi", 10, 18, 16, 14}, "ml"},
      {"below a weight", {"1.5", 100, 0, 30, 14}, {"q", 90, 20, 8, 14}, "g"},
      {"right of the number", {"600", 100, 0, 30, 14}, {"mi", 140, 18, 16, 14}, "mi"},
      {"on the same line", {"600", 100, 0, 30, 14}, {"mi", 10, 4, 16, 14}, "mi"},
      {"lines further down", {"600", 100, 0, 30, 14}, {"mi", 10, 40, 16, 14}, "mi"},
      {"money, not a measure", {"$12", 100, 0, 30, 14}, {"mi", 10, 18, 16, 14}, "mi"},
  };
  for (const Case& c : cases) {
    std::vector<OcrLine> lines{OcrLine{{{"Cloro", 0, 0, 60, 14}, c.number}},
                               OcrLine{{c.unit, {"casa", 60, c.unit.y, 40, 14}}}};
    mend_units_after_wrapped_numbers(lines);
    EXPECT_EQ(lines[1].words[0].text, c.mended) << c.what;
    EXPECT_EQ(lines[1].words[1].text, "casa") << c.what;
  }
}

TEST(RecognizerPool, RunsEveryJobOnceFromSeveralCallersAtOnce) {
  RecognizerPool pool(3);
  constexpr std::size_t kJobs = 200;
  std::vector<std::thread> callers;
  std::vector<std::vector<std::atomic<int>>> counts(4);
  for (auto& c : counts) c = std::vector<std::atomic<int>>(kJobs);
  for (std::size_t k = 0; k < counts.size(); ++k)
    callers.emplace_back([&, k] { pool.run(kJobs, [&](std::size_t i) { counts[k][i]++; }); });
  for (auto& t : callers) t.join();
  for (const auto& c : counts)
    for (const auto& n : c) EXPECT_EQ(n.load(), 1);
  pool.run(0, [](std::size_t) { FAIL() << "no job to run"; });
}

TEST(TextCellCache, ForgetsTheLeastRecentlyUsed) {
  TextCellCache cache(2);
  cache.store(1, {OcrLine{{{"a", 0, 0, 1, 1}}}});
  cache.store(2, {OcrLine{{{"b", 0, 0, 1, 1}}}});
  ASSERT_TRUE(cache.find(1).has_value());  // 1 is now the most recent
  cache.store(3, {OcrLine{{{"c", 0, 0, 1, 1}}}});
  EXPECT_TRUE(cache.find(1).has_value());
  EXPECT_FALSE(cache.find(2).has_value());
  EXPECT_EQ(cache.size(), 2u);
}

// A light picture with two dark cells of different ink, as four-byte pixels.
std::vector<std::uint8_t> two_cell_picture(std::uint32_t width, std::uint32_t height) {
  GreyPicture p = flat_picture(width, height, 255);
  for (std::uint32_t x : {20u, 28u}) letter(p, x, 30, 0);
  for (std::uint32_t x : {150u, 159u}) letter(p, x, 30, 0);  // another picture of two glyphs
  std::vector<std::uint8_t> bgra;
  for (std::uint8_t v : p.pixels) bgra.insert(bgra.end(), {v, v, v, 255});
  return bgra;
}

TEST(ScreenRecognizer, ReadsCellsOnceAndGivesBoxesInThePicture) {
  platform::FakeTextRecognizer engine;
  engine.set_default(std::vector<OcrLine>{{{{"12", 10, 8, 20, 20}}}});
  RecognizerPool pool(1);
  ScreenRecognizer screen(engine, pool);
  const std::vector<std::uint8_t> bytes = two_cell_picture(240, 80);
  const platform::PictureView view{bytes, 240, 80, platform::PixelFormat::bgra8};

  auto first = screen.recognize(view);
  ASSERT_TRUE(first.has_value()) << first.error();
  // Two cells of one text line come back as one line of two words.
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ((*first)[0].words.size(), 2u);
  EXPECT_EQ(engine.call_count(), 2u);
  for (const auto& call : engine.calls())
    EXPECT_EQ(call.options.layout, platform::TextLayout::single_line);
  // Each cell is cut with a margin and enlarged; the word comes back in picture pixels, inside
  // the picture and near its cell.
  const OcrWord& left = (*first)[0].words[0];
  const OcrWord& right = (*first)[0].words[1];
  EXPECT_LT(left.x, 40.0f);
  EXPECT_GT(right.x, 120.0f);
  EXPECT_GT(left.y, 15.0f);
  EXPECT_LT(left.y, 45.0f);

  // The same cells again: nothing for the engine.
  auto second = screen.recognize(view);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(engine.call_count(), 2u);
  EXPECT_EQ(screen.cells_recognised(), 2u);
  EXPECT_EQ((*second)[0].words.at(1).x, right.x);
}

TEST(ScreenRecognizer, CellsShowingTheSamePixelsAreReadOnce) {
  platform::FakeTextRecognizer engine;
  engine.set_default(std::vector<OcrLine>{{{{"$12.50", 4, 4, 30, 20}}}});
  RecognizerPool pool(2);
  ScreenRecognizer screen(engine, pool);
  GreyPicture p = flat_picture(300, 60, 255);
  for (std::uint32_t x : {20u, 200u})  // a price and its amount, alike
    for (std::uint32_t k = 0; k < 3; ++k) letter(p, x + 8 * k, 20, 0);
  auto read = screen.recognize({p.pixels, 300, 60, platform::PixelFormat::grey8});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(engine.call_count(), 1u);
  ASSERT_EQ(read->size(), 1u);
  ASSERT_EQ((*read)[0].words.size(), 2u);
  EXPECT_LT((*read)[0].words[0].x, 40.0f);
  EXPECT_GT((*read)[0].words[1].x, 180.0f);
}

TEST(ScreenRecognizer, AnEmptyCellGetsASecondLookAsANumber) {
  platform::FakeTextRecognizer engine;
  engine.push(std::vector<OcrLine>{});                        // the line reading misses it
  engine.push(std::vector<OcrLine>{});                        // so does a smaller one
  engine.push(std::vector<OcrLine>{{{{"1", 2, 2, 6, 12}}}});  // the second look
  RecognizerPool pool(0);
  ScreenRecognizer screen(engine, pool);
  GreyPicture p = flat_picture(100, 60, 255);
  letter(p, 40, 20, 0);
  auto read = screen.recognize({p.pixels, 100, 60, platform::PixelFormat::grey8});
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(engine.call_count(), 3u);
  EXPECT_FALSE(engine.calls()[2].options.allowed_characters.empty());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].words.at(0).text, "1");
}

TEST(ScreenRecognizer, AShortWordAloneIsReadAgainEvenAsASureDigit) {
  platform::FakeTextRecognizer engine;
  for (const auto& [text, sure] :
       std::vector<std::pair<std::string, float>>{{"9", 92.5f}, {"g", 95}, {"g", 94}}) {
    OcrWord word{text, 2, 2, 6, 12};
    word.confidence = sure;
    engine.push_words({word});
  }
  RecognizerPool pool(0);
  ScreenRecognizer screen(engine, pool);
  GreyPicture p = flat_picture(100, 60, 255);
  letter(p, 40, 20, 0);  // one glyph alone
  auto read = screen.recognize({p.pixels, 100, 60, platform::PixelFormat::grey8});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(engine.call_count(), 3u);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].words.at(0).text, "g");
}

TEST(ScreenRecognizer, DoubtfulWordsAreReadAtTwoMoreScalesAndTheSurestReadingWins) {
  struct Case {
    // First reading, then smaller, then larger scale: text and the engine's confidence.
    std::vector<std::pair<std::string, float>> answers;
    std::string expected;
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {{{"marlas", 80}, {"marías", 95}, {"maras", 70}}, "marías", 3},  // the surest is taken
      {{{"ml", 90}, {"mi", 78}, {"mi", 67}}, "ml", 3},                 // surer than two that agree
      // Confidences within the engine's noise: the text more readings gave wins.
      {{{"alo", 94.4f}, {"Valor", 94}, {"Valor", 93.5f}}, "Valor", 3},
      {{{"marlas", 94}, {"marías", 94}, {"maras", 94}}, "marlas", 3},  // no way to tell: first
      {{{"marías", 90}, {"marías", 96}}, "marías", 2},  // the smaller agrees with the first
      {{{"125", 96}}, "125", 1},                        // a sure number is read once
      {{{"Valor", 96}}, "Valor", 1},                    // and so is a sure word
      {{{"1.509", 71}, {"1.500", 87}, {"1.509", 72}}, "1.500", 3},  // a doubtful one is not
      // A reading with an accent wins over readings without it, the engine loses thin ones.
      {{{"María", 93}, {"Maria", 95}, {"Maria", 89}}, "María", 3},
      // Money as screens show it wins over surer readings that are not money.
      {{{"$4.11", 26}, {"$41", 41.6f}, {"$4.1n", 47.8f}}, "$4.11", 3},
      // A reading that found nothing (empty text here) is no reading sure of everything.
      {{{"Descripció:", 72}, {"Descripción", 75}, {"", 0}}, "Descripció:", 3},
      {{{"", 0}, {"Descripción", 75}, {"", 0}}, "Descripción", 3},  // a blank cell is read again
  };
  for (const Case& c : cases) {
    platform::FakeTextRecognizer engine;
    for (const auto& [answer, sure] : c.answers) {
      OcrWord word{answer, 4, 4, 30, 20};
      word.confidence = sure;
      if (answer.empty())
        engine.push_words({});
      else
        engine.push_words({word});
    }
    RecognizerPool pool(0);
    ScreenRecognizer screen(engine, pool);
    GreyPicture p = flat_picture(100, 60, 255);
    for (std::uint32_t x : {40u, 48u, 56u}) letter(p, x, 20, 0);  // a word, not a glyph alone
    auto read = screen.recognize({p.pixels, 100, 60, platform::PixelFormat::grey8});
    const std::string& first = c.answers[0].first;
    ASSERT_TRUE(read.has_value()) << first;
    ASSERT_EQ(read->size(), 1u);
    const OcrWord& word = (*read)[0].words.at(0);
    EXPECT_EQ(word.text, c.expected) << first;
    ASSERT_EQ(engine.call_count(), c.calls) << first;
    if (c.calls == 3) {
      EXPECT_LT(engine.calls()[1].width, engine.calls()[0].width);
      EXPECT_GT(engine.calls()[2].width, engine.calls()[0].width);
    }
    // Whichever reading won, the word comes back in the picture's pixels, near the blob.
    EXPECT_GT(word.x, 20.0f) << first;
    EXPECT_LT(word.x, 45.0f) << first;
  }
}

TEST(ScreenRecognizer, ADollarSignReadAsAFiveComesBackWhereTheScreenShowsSigns) {
  struct Case {
    std::vector<std::string> answers;  // the engine's reading of each row, top to bottom
    int reach_above;                   // how far the last row's first glyph stands above
    std::string last;                  // the last row as read
  };
  const std::vector<Case> cases = {
      {{"$12.50", "$3.00", "$7.25", "512.50"}, 1, "$12.50"},
      {{"$12.50", "$3.00", "$7.25", "512.50"}, 0, "512.50"},  // a "5" of the digits' height
      {{"12.50", "3.00", "$7.25", "512.50"}, 1, "512.50"},    // prices shown without the sign
      {{"$12.50", "$3.00", "$7.25", "512"}, 1, "512"},        // not money
      // Most signs misread: prices that may start with one say nothing about the screen.
      {{"$12.50", "$3.00", "$7.25", "534.10", "517.00", "512.50"}, 1, "$12.50"},
      {{"12.50", "3.00", "$7.25", "534.10", "$17.00", "512.50"}, 1, "512.50"},
  };
  for (const Case& c : cases) {
    platform::FakeTextRecognizer engine;
    for (const std::string& answer : c.answers) engine.push_words({{answer, 4, 4, 30, 20}});
    RecognizerPool pool(0);
    ScreenRecognizer screen(engine, pool);
    const auto rows = static_cast<std::uint32_t>(c.answers.size());
    const std::uint32_t height = 40 * rows + 40;
    GreyPicture p = flat_picture(200, height, 255);
    for (std::uint32_t row = 0; row < rows; ++row) {
      const std::uint32_t y = 20 + row * 40;
      // The first glyph: a bar as high as the digits, or a pixel higher in the last row.
      // Rows as wide as each other (read in order) and told apart by a dot inside a letter.
      const std::uint32_t above = row + 1 == rows ? static_cast<std::uint32_t>(c.reach_above) : 0;
      fill(p, 40, y - above, 3, 9 + above, 0);
      for (std::uint32_t k = 0; k < 3; ++k) letter(p, 46 + 8 * k, y, 0);
      fill(p, 48 + row % 2, y + 2 + row / 2, 1, 1, 0);
    }
    auto read = screen.recognize({p.pixels, 200, height, platform::PixelFormat::grey8});
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), rows);
    EXPECT_EQ(read->back().words.at(0).text, c.last) << c.answers[0] << " " << c.answers.size();
  }
}

TEST(ScreenRecognizer, ANumberReadWithFewerCharactersThanGlyphsIsReadAtOtherSizes) {
  struct Case {
    std::vector<std::string> answers;  // first reading, then the further sizes in turn
    std::string expected;
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {{"2.11", "2.711"}, "2.711", 2},          // the first size that has them all
      {{"2.11", "2.11", "20.711"}, "2.11", 5},  // none that has exactly as many
      {{"2.11", "2.11", "2 711", "Z.711", "2.711"}, "2.711", 5},  // only a lone number counts
      {{"2.711"}, "2.711", 1},                                    // as many: read once
  };
  for (const Case& c : cases) {
    platform::FakeTextRecognizer engine;
    for (const std::string& answer : c.answers) {
      std::vector<OcrWord> words;
      float x = 4;
      for (std::size_t from = 0; from < answer.size();) {
        const std::size_t end = std::min(answer.find(' ', from), answer.size());
        OcrWord word{answer.substr(from, end - from), x, 4, 30, 20};
        word.confidence = 96;
        words.push_back(word);
        x += 60;
        from = end + 1;
      }
      engine.push_words(words);
    }
    RecognizerPool pool(0);
    ScreenRecognizer screen(engine, pool);
    GreyPicture p = flat_picture(200, 60, 255);
    for (std::uint32_t x : {40u, 48u, 56u, 64u, 72u}) letter(p, x, 20, 0);  // five glyphs
    auto read = screen.recognize({p.pixels, 200, 60, platform::PixelFormat::grey8});
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u) << c.answers[1 % c.answers.size()];
    EXPECT_EQ((*read)[0].words.at(0).text, c.expected) << c.answers.back();
    EXPECT_EQ(engine.call_count(), c.calls) << c.answers.back();
  }
}

TEST(ScreenRecognizer, ADollarSignCutApartFromItsNumberKeepsItsWholeBox) {
  // "$ 56.00" in a monospaced face: the sign is a cell of its own, and the engine boxes only a
  // part of it. Measured from the glyph, the sign stands a space before the number and joins it.
  platform::FakeTextRecognizer engine;
  OcrWord number{"56.00", 4, 4, 30, 20};
  number.confidence = 96;
  OcrWord sign{"$", 4, 4, 3, 5};
  sign.confidence = 94;
  engine.push_words({number});  // the wider cell is read first
  engine.push_words({sign});
  engine.push_words({sign});  // read again as a short word, the same at the smaller size
  RecognizerPool pool(0);
  ScreenRecognizer screen(engine, pool);
  GreyPicture p = flat_picture(200, 60, 255);
  fill(p, 40, 18, 5, 13, 0);
  for (std::uint32_t x : {54u, 62u, 70u}) letter(p, x, 20, 0);
  auto read = screen.recognize({p.pixels, 200, 60, platform::PixelFormat::grey8});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(engine.call_count(), 3u);
  ASSERT_EQ(read->size(), 1u);
  ASSERT_EQ((*read)[0].words.size(), 1u);
  EXPECT_EQ((*read)[0].words[0].text, "$56.00");
  EXPECT_FLOAT_EQ((*read)[0].words[0].x, 40.0f);
}

TEST(ScreenRecognizer, AFiveBeforeAPointKeepsItsPlaceAsADigit) {
  // "5.00": the "5" stands taller than the point after it, but no taller than the digits.
  platform::FakeTextRecognizer engine;
  engine.push_words({{"5.00", 4, 4, 40, 20}});
  RecognizerPool pool(0);
  ScreenRecognizer screen(engine, pool);
  GreyPicture p = flat_picture(200, 60, 255);
  fill(p, 40, 20, 3, 10, 0);  // the "5", a pixel lower than the digits (its round bottom)
  fill(p, 46, 27, 2, 2, 0);   // the point
  for (std::uint32_t k = 0; k < 2; ++k) letter(p, 51 + 8 * k, 20, 0);
  auto read = screen.recognize({p.pixels, 200, 60, platform::PixelFormat::grey8});
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].words.at(0).text, "5.00");
}

TEST(ScreenRecognizer, EngineErrorsAndOtherLayoutsPassThrough) {
  platform::FakeTextRecognizer engine;
  engine.set_default(std::string(platform::kOcrMissingLanguage));
  RecognizerPool pool(1);
  ScreenRecognizer screen(engine, pool);
  const std::vector<std::uint8_t> bytes = two_cell_picture(240, 80);
  auto read = screen.recognize({bytes, 240, 80, platform::PixelFormat::bgra8});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), platform::kOcrMissingLanguage);

  engine.set_default(std::vector<OcrLine>{});
  const std::size_t before = engine.call_count();
  auto line = screen.recognize({bytes, 240, 80, platform::PixelFormat::bgra8},
                               {platform::TextLayout::single_line, {}});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(engine.call_count(), before + 1);
  EXPECT_EQ(engine.calls().back().width, 240u) << "the whole picture, as it is";

  EXPECT_FALSE(screen.recognize({{}, 0, 0, platform::PixelFormat::grey8}).has_value());
}

}  // namespace
}  // namespace mercavo
