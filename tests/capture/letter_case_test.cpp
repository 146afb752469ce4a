/*
 * Checks that mend_capitals_of_lowercase_height lowercases the last word on an OCR line when its
 * capital is no taller than the other words of letters on that line. It leaves the word as read
 * when the capital reaches the line's height, when no other word of letters is there to compare
 * with, or when a later letter (an ascender) or the capital itself settles the height.
 */
#include "capture/letter_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mercavo {
namespace {

using platform::OcrLine;
using platform::OcrWord;

// Width 30 and confidence 90 are the same for every word, so cases differ only in text, position
// and height.
OcrWord word(std::string text, float x, float y, float height) {
  OcrWord out{std::move(text), x, y, 30, height};
  out.confidence = 90;
  return out;
}

TEST(LetterCase, ACapitalNoTallerThanLowercaseLettersIsLowercase) {
  struct Case {
    const char* what;
    std::vector<OcrWord> words;  // the last one is looked at
    std::string expected;
  } cases[] = {
      {"an r read T",
       {word("Bistec", 0, 230, 8), word("de", 40, 230, 8), word("Tes", 60, 231.75f, 6.5f)},
       "res"},
      {"a round s read S", {word("Salsa", 0, 100, 10), word("Sosa", 40, 103, 7)}, "sosa"},
      {"a capital as tall as the line",
       {word("Coca", 0, 100, 10), word("Cola", 40, 100, 10)},
       "Cola"},
      {"no tall word of letters to compare with",
       {word("2,028", 0, 229.8f, 10.4f), word("$54,00", 40, 229.8f, 10.4f),
        word("Tes", 80, 231.75f, 6.5f)},
       "Tes"},
      {"alone on its line", {word("Tes", 0, 231.75f, 6.5f)}, "Tes"},
      {"a letter with an ascender after the capital",
       {word("de", 0, 230, 8), word("Tel", 40, 232, 8)},
       "Tel"},
      {"a capital no lowercase letter shares",
       {word("de", 0, 230, 8), word("Res", 40, 232, 6)},
       "Res"},
  };
  // Each case is mended on a fresh line, and only the last word is checked.
  for (auto& c : cases) {
    OcrLine line{c.words};
    mend_capitals_of_lowercase_height(line);
    EXPECT_EQ(line.words.back().text, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace mercavo
