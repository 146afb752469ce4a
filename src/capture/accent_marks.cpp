#include "capture/accent_marks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace mercavo {
namespace {

// The letters of a text that carry a mark above (dots, accents, tilde, diaeresis), in order:
// for each, where it starts when it is a plain "i", else npos.
std::vector<std::size_t> marked_letters(std::string_view text) {
  static constexpr std::string_view kMarked[] = {"á", "é", "í", "ó", "ú", "ñ", "ü", "Á",
                                                 "É", "Í", "Ó", "Ú", "Ñ", "Ü", "i", "j"};
  std::vector<std::size_t> letters;
  for (std::size_t k = 0; k < text.size();) {
    const auto found =
        std::find_if(std::begin(kMarked), std::end(kMarked),
                     [&](std::string_view m) { return text.substr(k, m.size()) == m; });
    if (found == std::end(kMarked)) {
      ++k;
      continue;
    }
    letters.push_back(*found == "i" ? k : std::string::npos);
    k += found->size();
  }
  return letters;
}

// Darkness-weighted mean column of pixels.
template <typename Pixels>
std::optional<float> mean_column(InkView area, const Pixels& pixels) {
  float sum = 0, weight = 0;
  for (const auto& [c, r] : pixels) {
    const float dark = 255.0f - area.pixels[std::size_t{r} * area.width + c];
    sum += dark * static_cast<float>(c);
    weight += dark;
  }
  if (weight <= 0) return std::nullopt;
  return sum / weight;
}

// Whether a mark over a stem is an acute accent rather than a dot. Small text draws both as a
// row of a pixel or two; a dot stands centred over the stem, an accent leans right, so its
// middle lies right of the stem's. Measured over the generated screens, dots lie within 0.1 of
// a pixel of their stem's middle (or left of it, where wider than the stem) and accents 0.4 or
// more to its right.
bool is_acute(InkView area, const InkPiece& mark, const InkPiece& base) {
  if (mark.height() != 1) return false;
  // The stem: the base's pixels under the mark (two columns either side), its top rows but
  // the very first, whose shading depends on where the stem starts. Only the run of ink right
  // under the mark: a letter joined to the stem in small text (the "r" of "ría") stands apart
  // from it below the top.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stem;
  std::uint32_t stem_width = 0;
  for (std::uint32_t r = base.top + 1; r <= std::min(base.bottom, base.top + 3); ++r) {
    std::vector<std::uint32_t> columns;
    for (const auto& [c, pr] : base.pixels)
      if (pr == r && c + 2 >= mark.left && c <= mark.right + 2) columns.push_back(c);
    std::sort(columns.begin(), columns.end());
    for (std::size_t from = 0; from < columns.size();) {
      std::size_t to = from + 1;
      while (to < columns.size() && columns[to] == columns[to - 1] + 1) ++to;
      if (columns[to - 1] >= mark.left && columns[from] <= mark.right) {
        for (std::size_t k = from; k < to; ++k) stem.emplace_back(columns[k], r);
        stem_width = std::max<std::uint32_t>(stem_width, static_cast<std::uint32_t>(to - from));
      }
      from = to;
    }
  }
  const auto stem_middle = mean_column(area, stem);
  const auto mark_middle = mean_column(area, mark.pixels);
  constexpr float kLean = 0.35f;
  return stem_middle && mark_middle && mark.width() >= stem_width &&
         *mark_middle - *stem_middle >= kLean;
}

// Whether a mark one pixel high trails a faint row down to its left: text of 10 or 11 px draws
// an acute accent as one row of ink over the stem and the accent's lower end as a lighter row
// under it, leaning left, where a dot's lighter lower row stands right under it. Measured over
// the generated screens, such accents' lower rows lie 0.6 of a pixel or more left of the ink
// row and 0.3 or more left of its darkest pixel; dots' lie 0.3 or less left of the ink row.
bool trails_down_left(InkView area, const InkPiece& mark, const InkPiece& base) {
  if (mark.height() != 1 || base.top < mark.bottom + 2 || mark.left == 0 ||
      mark.right + 1 >= area.width)
    return false;
  const std::uint32_t top = mark.top, under = mark.top + 1;
  auto darkness = [&](std::uint32_t row, std::uint32_t column) {
    return 255.0f - static_cast<float>(area.pixels[std::size_t{row} * area.width + column]);
  };
  float top_sum = 0, top_weight = 0, under_sum = 0, under_weight = 0, darkest = 0;
  std::uint32_t darkest_column = mark.left;
  for (std::uint32_t c = mark.left - 1; c <= mark.right + 1; ++c) {
    const float a = darkness(top, c), b = darkness(under, c), below = darkness(base.top, c);
    // A column shaded alike from the mark down to the base is the edge of a neighbouring
    // letter's stroke, not part of the mark.
    constexpr float kAlike = 24;
    if (b >= kAlike && std::fabs(a - b) < kAlike && std::fabs(b - below) < kAlike) continue;
    top_sum += a * static_cast<float>(c);
    top_weight += a;
    under_sum += b * static_cast<float>(c);
    under_weight += b;
    if (a > darkest) darkest = a, darkest_column = c;
  }
  constexpr float kFaintRow = 40;
  if (top_weight <= 0 || under_weight < kFaintRow) return false;
  const float top_middle = top_sum / top_weight, under_middle = under_sum / under_weight;
  return top_middle - under_middle >= 0.5f &&
         static_cast<float>(darkest_column) - under_middle >= 0.25f;
}

// Whether a mark one pixel high has a faint row over it leaning right: text of 11 or 12 px in a
// serif face draws an acute accent as one row of ink with its upper end a lighter row above,
// right of the ink's middle, where a dot's lighter rows lie straight over or under it.
bool rises_up_right(InkView area, const InkPiece& mark) {
  if (mark.height() != 1 || mark.top == 0 || mark.left == 0 || mark.right + 1 >= area.width)
    return false;
  auto darkness = [&](std::uint32_t row, std::uint32_t column) {
    return 255.0f - static_cast<float>(area.pixels[std::size_t{row} * area.width + column]);
  };
  float ink_sum = 0, ink_weight = 0, over_sum = 0, over_weight = 0;
  for (std::uint32_t c = mark.left - 1; c <= mark.right + 1; ++c) {
    const float a = darkness(mark.top, c), b = darkness(mark.top - 1, c);
    ink_sum += a * static_cast<float>(c);
    ink_weight += a;
    over_sum += b * static_cast<float>(c);
    over_weight += b;
  }
  constexpr float kFaintRow = 40;
  if (ink_weight <= 0 || over_weight < kFaintRow) return false;
  constexpr float kLean = 0.35f;
  return over_sum / over_weight - ink_sum / ink_weight >= kLean;
}

}  // namespace

void mend_accented_i(std::vector<platform::OcrLine>& lines, InkView area) {
  for (auto& line : lines)
    for (auto& word : line.words) {
      if (word.text.find('i') == std::string::npos) continue;
      const float h = word.height;
      if (h < 6) continue;
      // The word and half its height above it, where its marks stand.
      const auto pieces = ink_pieces(area, box_of(word, area, 1, 0.5f * h));
      // Marks: small pieces with a larger piece right below them.
      struct Mark {
        const InkPiece* mark;
        const InkPiece* base;
      };
      std::vector<Mark> marks;
      for (const InkPiece& m : pieces) {
        if (m.height() > 0.35f * h || m.width() > 0.45f * h) continue;
        const InkPiece* base = nullptr;
        for (const InkPiece& b : pieces) {
          if (&b == &m || b.top <= m.bottom) continue;
          if (b.right + 1 < m.left || m.right + 1 < b.left) continue;
          if (b.height() < 2 * m.height() || b.top - m.bottom > 0.4f * h) continue;
          if (!base || b.top < base->top) base = &b;
        }
        if (base) marks.push_back({&m, base});
      }
      std::sort(marks.begin(), marks.end(),
                [](const Mark& a, const Mark& b) { return a.mark->left < b.mark->left; });
      const std::vector<std::size_t> letters = marked_letters(word.text);
      const std::size_t count = letters.size();
      if (marks.size() != count) continue;
      // From the last letter back, so that each replacement leaves the earlier places valid.
      for (std::size_t k = marks.size(); k-- > 0;) {
        if (letters[k] == std::string::npos) continue;
        if (is_acute(area, *marks[k].mark, *marks[k].base) ||
            trails_down_left(area, *marks[k].mark, *marks[k].base) ||
            rises_up_right(area, *marks[k].mark))
          word.text.replace(letters[k], 1, "í");
      }
    }
}

}  // namespace mercavo
