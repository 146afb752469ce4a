#include "capture/reading_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

#include "capture/number_words.hpp"

namespace mercavo {
namespace {

// Confidences of two readings closer than this say nothing about which is right.
constexpr float kConfidenceNoise = 10;

bool same_shape(const std::vector<platform::OcrLine>& a, const std::vector<platform::OcrLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].words.size() != b[i].words.size()) return false;
  return true;
}

// The letters of Spanish that carry an accent or tilde, and the letters without.
constexpr std::array<std::pair<std::string_view, char>, 14> kAccented{{{"á", 'a'},
                                                                       {"é", 'e'},
                                                                       {"í", 'i'},
                                                                       {"ó", 'o'},
                                                                       {"ú", 'u'},
                                                                       {"ü", 'u'},
                                                                       {"ñ", 'n'},
                                                                       {"Á", 'A'},
                                                                       {"É", 'E'},
                                                                       {"Í", 'I'},
                                                                       {"Ó", 'O'},
                                                                       {"Ú", 'U'},
                                                                       {"Ü", 'U'},
                                                                       {"Ñ", 'N'}}};

std::string without_accents(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [accented, plain] : kAccented)
      if (text.substr(i, accented.size()) == accented) {
        out += plain;
        i += accented.size();
        replaced = true;
        break;
      }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::size_t accents_in(std::string_view text) {
  return text.size() - without_accents(text).size();  // each is two bytes for one
}

}  // namespace

std::string words_of(const std::vector<platform::OcrLine>& lines) {
  std::string text;
  for (const auto& line : lines) {
    for (const auto& word : line.words) (text += word.text) += ' ';
    text += '\n';
  }
  return text;
}

float least_confidence(const std::vector<platform::OcrLine>& lines) {
  float least = 100;
  for (const auto& line : lines)
    for (const auto& word : line.words) least = std::min(least, word.confidence);
  return least;
}

const std::string* lone_number(const std::vector<platform::OcrLine>& lines) {
  if (lines.size() != 1 || lines[0].words.size() != 1) return nullptr;
  const std::string& text = lines[0].words[0].text;
  return is_number_piece(text) && has_digit(text) ? &text : nullptr;
}

bool all_blank(const std::vector<platform::OcrLine>& lines) {
  for (const auto& line : lines)
    for (const auto& word : line.words)
      if (word.text.find_first_not_of(" \t\r\n") != std::string::npos) return false;
  return true;
}

// One reading from several of the same cell (boxes all in the cell's pixels, the first reading
// first). When they found as many words on each line, each word is the one the engine was most
// sure of, ties going to the text more readings gave; otherwise two readings that agree win, and
// failing that the reading whose least sure word is surest.
std::vector<platform::OcrLine> combine_readings(std::vector<std::vector<platform::OcrLine>> all) {
  // A reading that found nothing where others found words is the engine missing them (a word
  // it reads at one size may vanish at another), not a reading sure of every word it has.
  std::erase_if(all, [](const auto& reading) { return all_blank(reading); });
  if (all.empty()) return {};
  std::vector<platform::OcrLine> out = all.front();

  const bool aligned = std::all_of(all.begin(), all.end(),
                                   [&](const auto& reading) { return same_shape(reading, out); });
  if (aligned) {
    for (std::size_t l = 0; l < out.size(); ++l) {
      for (std::size_t w = 0; w < out[l].words.size(); ++w) {
        // The texts given for this word: how sure the surest reading of each was, how many
        // readings gave it, and the first that did.
        struct Candidate {
          const platform::OcrWord* word;
          float confidence;
          int support;
        };
        std::vector<Candidate> candidates;
        for (const auto& reading : all) {
          const platform::OcrWord& word = reading[l].words[w];
          auto same = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const Candidate& c) { return c.word->text == word.text; });
          if (same == candidates.end()) {
            candidates.push_back({&word, word.confidence, 1});
          } else {
            same->confidence = std::max(same->confidence, word.confidence);
            ++same->support;
          }
        }
        // Confidences this close are the engine's noise: then the text more readings gave wins.
        auto beats = [](const Candidate& a, const Candidate& b) {
          // Of two readings of a number, one that is money as screens show it ("$4.11") wins
          // over one that is not ("$41", "$4.1n").
          const std::string& at = a.word->text;
          const std::string& bt = b.word->text;
          if (has_digit(at) && has_digit(bt) && is_money_text(at) != is_money_text(bt))
            return is_money_text(at);
          // Of two readings that differ only in accents, the one with more: the engine loses
          // thin accents at some scales ("María" read "Maria") far more than it makes them up.
          if (without_accents(at) == without_accents(bt) && at != bt)
            return accents_in(at) > accents_in(bt);
          if (std::fabs(a.confidence - b.confidence) <= kConfidenceNoise)
            return a.support > b.support;
          return a.confidence > b.confidence;
        };
        const Candidate* best = &candidates.front();
        for (const Candidate& c : candidates)
          if (beats(c, *best)) best = &c;
        out[l].words[w] = *best->word;
      }
    }
    return out;
  }
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      if (words_of(all[i]) == words_of(all[j])) return all[i];
  return *std::max_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return least_confidence(a) < least_confidence(b);
  });
}

bool has_letter(const std::vector<platform::OcrLine>& lines) {
  for (const auto& line : lines)
    for (const auto& word : line.words)
      if (std::any_of(word.text.begin(), word.text.end(),
                      [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
        return true;
  return false;
}

}  // namespace mercavo
