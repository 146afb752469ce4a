#include "capture/accent_marks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace mercavo {
namespace {

constexpr std::uint8_t kInk = 128;

struct Component {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;       // inclusive
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels;  // (column, row)
  std::uint32_t width() const { return right - left + 1; }
  std::uint32_t height() const { return bottom - top + 1; }
};

// The connected pieces of ink (corners touching count) inside a box.
std::vector<Component> components(InkView area, std::uint32_t x0, std::uint32_t y0,
                                  std::uint32_t x1, std::uint32_t y1) {
  const std::uint32_t w = x1 - x0, h = y1 - y0;
  std::vector<int> label(std::size_t{w} * h, -1);
  std::vector<Component> out;
  auto inked = [&](std::uint32_t c, std::uint32_t r) {
    return area.pixels[std::size_t{y0 + r} * area.width + x0 + c] < kInk;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) {
      if (label[std::size_t{r} * w + c] >= 0 || !inked(c, r)) continue;
      Component piece{x0 + c, y0 + r, x0 + c, y0 + r, {}};
      const int id = static_cast<int>(out.size());
      label[std::size_t{r} * w + c] = id;
      open.emplace_back(c, r);
      while (!open.empty()) {
        const auto [pc, pr] = open.back();
        open.pop_back();
        piece.pixels.emplace_back(x0 + pc, y0 + pr);
        piece.left = std::min(piece.left, x0 + pc);
        piece.right = std::max(piece.right, x0 + pc);
        piece.top = std::min(piece.top, y0 + pr);
        piece.bottom = std::max(piece.bottom, y0 + pr);
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc) {
            const std::int64_t nc = std::int64_t{pc} + dc, nr = std::int64_t{pr} + dr;
            if (nc < 0 || nr < 0 || nc >= w || nr >= h) continue;
            auto& l = label[std::size_t(nr) * w + std::size_t(nc)];
            if (l >= 0 || !inked(std::uint32_t(nc), std::uint32_t(nr))) continue;
            l = id;
            open.emplace_back(std::uint32_t(nc), std::uint32_t(nr));
          }
      }
      out.push_back(std::move(piece));
    }
  return out;
}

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
bool is_acute(InkView area, const Component& mark, const Component& base) {
  if (mark.height() != 1) return false;
  // The stem: the base's pixels under the mark (two columns either side), its top rows but
  // the very first, whose shading depends on where the stem starts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stem;
  std::uint32_t stem_width = 0;
  for (std::uint32_t r = base.top + 1; r <= std::min(base.bottom, base.top + 3); ++r) {
    std::uint32_t in_row = 0;
    for (const auto& [c, pr] : base.pixels) {
      if (pr != r || c + 2 < mark.left || c > mark.right + 2) continue;
      stem.emplace_back(c, pr);
      ++in_row;
    }
    stem_width = std::max(stem_width, in_row);
  }
  const auto stem_middle = mean_column(area, stem);
  const auto mark_middle = mean_column(area, mark.pixels);
  constexpr float kLean = 0.35f;
  return stem_middle && mark_middle && mark.width() >= stem_width &&
         *mark_middle - *stem_middle >= kLean;
}

}  // namespace

void mend_accented_i(std::vector<platform::OcrLine>& lines, InkView area) {
  for (auto& line : lines)
    for (auto& word : line.words) {
      if (word.text.find('i') == std::string::npos) continue;
      const float h = word.height;
      if (h < 6) continue;
      auto clamp_to = [](float v, std::uint32_t size) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(size)));
      };
      const std::uint32_t x0 = clamp_to(std::floor(word.x - 1), area.width);
      const std::uint32_t x1 = clamp_to(std::ceil(word.x + word.width + 1), area.width);
      const std::uint32_t y0 = clamp_to(std::floor(word.y - 0.5f * h), area.height);
      const std::uint32_t y1 = clamp_to(std::ceil(word.y + word.height + 1), area.height);
      if (x0 >= x1 || y0 >= y1) continue;
      const auto pieces = components(area, x0, y0, x1, y1);
      // Marks: small pieces with a larger piece right below them.
      struct Mark {
        const Component* mark;
        const Component* base;
      };
      std::vector<Mark> marks;
      for (const Component& m : pieces) {
        if (m.height() > 0.35f * h || m.width() > 0.45f * h) continue;
        const Component* base = nullptr;
        for (const Component& b : pieces) {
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
        if (is_acute(area, *marks[k].mark, *marks[k].base)) word.text.replace(letters[k], 1, "í");
      }
    }
}

}  // namespace mercavo
