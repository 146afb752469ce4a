#include "capture/digit_glyphs.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "capture/number_words.hpp"

namespace mercavo {
namespace {

// A word read with at least this confidence votes as sure: measured over the generated screens,
// misread digits mostly come with less.
constexpr float kSure = 90;
constexpr std::string_view kVoting = "0123456789$";

// One glyph of a number word.
struct GlyphPlace {
  platform::OcrWord* word;
  std::size_t index;  // the character's place in the word's text
  std::string picture;
};

// The glyph between two columns of a view cut to its inked rows, shades in sixteen steps: the
// same glyph on a white row and on a shaded one evens out to nearly the same grey.
std::string picture_of(InkView ink, const Box& box, std::uint32_t left, std::uint32_t right) {
  std::uint32_t top = box.bottom, bottom = box.top;
  for (std::uint32_t r = box.top; r < box.bottom; ++r)
    for (std::uint32_t c = left; c < right; ++c)
      if (ink.pixels[std::size_t{r} * ink.width + c] < 128) {
        top = std::min(top, r);
        bottom = std::max(bottom, r + 1);
      }
  if (top >= bottom) return {};
  std::string out;
  out.reserve(2 + std::size_t{right - left} * (bottom - top));
  out.push_back(static_cast<char>(right - left));
  out.push_back(static_cast<char>(bottom - top));
  for (std::uint32_t r = top; r < bottom; ++r)
    for (std::uint32_t c = left; c < right; ++c)
      out.push_back(static_cast<char>(ink.pixels[std::size_t{r} * ink.width + c] >> 4));
  return out;
}

}  // namespace

void agree_on_digit_glyphs(const std::vector<ReadCell>& cells) {
  std::vector<GlyphPlace> places;
  for (const ReadCell& cell : cells) {
    if (!cell.lines || cell.ink.width == 0 || cell.ink.height == 0) continue;
    for (auto& line : *cell.lines)
      for (auto& word : line.words) {
        if (!has_digit(word.text) || !is_number_piece(word.text) || word.text.size() > 24) continue;
        const Box box = box_of(word, cell.ink, 1);
        const auto glyphs = glyph_spans(cell.ink, box);
        if (glyphs.size() != word.text.size()) continue;
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
          if (kVoting.find(word.text[k]) == std::string_view::npos) continue;
          if (glyphs[k].second - glyphs[k].first > 64) continue;
          std::string picture = picture_of(cell.ink, box, glyphs[k].first, glyphs[k].second);
          if (!picture.empty()) places.push_back({&word, k, std::move(picture)});
        }
      }
  }
  struct Votes {
    std::array<int, 11> sure{};
    std::array<const platform::OcrWord*, 11> last_sure{};  // a word votes once for a picture
  };
  std::unordered_map<std::string, Votes> votes;
  auto slot = [](char c) { return c == '$' ? 10 : c - '0'; };
  for (const GlyphPlace& p : places) {
    Votes& v = votes[p.picture];
    const int s = slot(p.word->text[p.index]);
    if (p.word->confidence >= kSure && v.last_sure[s] != p.word) {
      ++v.sure[s];
      v.last_sure[s] = p.word;
    }
  }
  for (const GlyphPlace& p : places) {
    if (p.word->confidence >= kSure) continue;
    const Votes& v = votes.at(p.picture);
    int best = 0, sure_kinds = 0;
    for (int s = 0; s < 11; ++s) {
      if (v.sure[s] > 0) ++sure_kinds;
      if (v.sure[s] > v.sure[best]) best = s;
    }
    // Sure readings that disagree say nothing: the engine may read most of one glyph wrong.
    if (sure_kinds != 1 || v.sure[best] < 2) continue;
    const char chosen = best == 10 ? '$' : static_cast<char>('0' + best);
    p.word->text[p.index] = chosen;
  }
}

}  // namespace mercavo
