#include "capture/letter_case.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace mercavo {
namespace {

// Lowercase letters that keep to the x-height: no ascender, no accent, no dot.
bool x_height_letters(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::string_view("acemnorsuvwxz").find(c) != std::string_view::npos;
  });
}

// Whether a word of letters reaches cap height: it holds a capital or a letter with an
// ascender. Numbers are left out: signs, commas and points make their boxes taller.
bool reaches_cap_height(std::string_view text) {
  const bool letters = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80;
  });
  return letters && std::any_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') ||
                  std::string_view("bdfhklt").find(c) != std::string_view::npos;
         });
}

// The lowercase letter a capital of x-height is.
char lowercase_of(char capital) {
  switch (capital) {
    case 'T':
      return 'r';
    case 'C':
    case 'O':
    case 'S':
    case 'V':
    case 'W':
    case 'X':
    case 'Z':
      return static_cast<char>(capital - 'A' + 'a');
    default:
      return 0;
  }
}

// A capital of one of the shapes lowercase letters share, then x-height letters only.
bool may_be_lowercase(std::string_view text) {
  return text.size() >= 2 && lowercase_of(text[0]) != 0 && x_height_letters(text.substr(1));
}

}  // namespace

void mend_capitals_of_lowercase_height(platform::OcrLine& line) {
  // The top and height of the line's tall words, told by their text.
  std::vector<float> tops, heights;
  for (const auto& word : line.words)
    if (reaches_cap_height(word.text) && !may_be_lowercase(word.text) && word.height > 0) {
      tops.push_back(word.y);
      heights.push_back(word.height);
    }
  if (tops.empty()) return;
  std::sort(tops.begin(), tops.end());
  std::sort(heights.begin(), heights.end());
  const float top = tops[tops.size() / 2], height = heights[heights.size() / 2];
  for (auto& word : line.words) {
    // A capital stands as high as the tall words; this word's top lies a fifth of their
    // height lower, where lowercase letters start.
    if (may_be_lowercase(word.text) && word.y - top >= 0.2f * height)
      word.text[0] = lowercase_of(word.text[0]);
  }
}

}  // namespace mercavo
