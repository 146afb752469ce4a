#include "capture/glyph_shapes.hpp"

#include "capture/number_words.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace mercavo {
namespace {

constexpr std::uint8_t kInk = 128;

bool ink(InkView area, std::uint32_t row, std::uint32_t column) {
  return area.pixels[std::size_t{row} * area.width + column] < kInk;
}

// Whether a glyph is a digit's size next to the first glyph of its cell, not a point or comma
// that anything stands taller than.
bool digit_sized(std::pair<std::uint32_t, std::uint32_t> glyph,
                 std::pair<std::uint32_t, std::uint32_t> first) {
  return (glyph.second - glyph.first + 1) * 10 >= (first.second - first.first + 1) * 6;
}

// The first and last inked rows inside a box, or none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> inked_rows(InkView area, Box box) {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> rows;
  for (std::uint32_t r = box.top; r < box.bottom; ++r)
    for (std::uint32_t c = box.left; c < box.right; ++c)
      if (ink(area, r, c)) {
        if (!rows) rows = std::pair{r, r};
        rows->second = r;
        break;
      }
  return rows;
}

// The box around the blank pixels that the ink inside a box encloses (no path of blank
// pixels, left, right, up or down, joins them to the box's edge), or none when it closes no
// loop.
std::optional<Box> enclosed(InkView area, Box box) {
  if (box.left >= box.right || box.top >= box.bottom) return std::nullopt;
  const std::uint32_t width = box.right - box.left, height = box.bottom - box.top;
  std::vector<std::uint8_t> reached(std::size_t{width} * height, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
  auto visit = [&](std::uint32_t c, std::uint32_t r) {
    std::uint8_t& seen = reached[std::size_t{r} * width + c];
    if (seen || ink(area, box.top + r, box.left + c)) return;
    seen = 1;
    open.emplace_back(c, r);
  };
  for (std::uint32_t c = 0; c < width; ++c) {
    visit(c, 0);
    visit(c, height - 1);
  }
  for (std::uint32_t r = 0; r < height; ++r) {
    visit(0, r);
    visit(width - 1, r);
  }
  while (!open.empty()) {
    const auto [c, r] = open.back();
    open.pop_back();
    if (c > 0) visit(c - 1, r);
    if (c + 1 < width) visit(c + 1, r);
    if (r > 0) visit(c, r - 1);
    if (r + 1 < height) visit(c, r + 1);
  }
  std::optional<Box> hole;
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c)
      if (!reached[std::size_t{r} * width + c] && !ink(area, box.top + r, box.left + c)) {
        const std::uint32_t x = box.left + c, y = box.top + r;
        if (!hole) hole = Box{x, y, x + 1, y + 1};
        hole->left = std::min(hole->left, x);
        hole->right = std::max(hole->right, x + 1);
        hole->bottom = y + 1;
      }
  return hole;
}

// The blank areas the ink inside a box encloses, each as the rows it spans (specks of a pixel or
// two left out: the grain of a printed picture).
std::vector<std::pair<std::uint32_t, std::uint32_t>> holes_in(InkView area, Box box) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> holes;
  if (box.left >= box.right || box.top >= box.bottom) return holes;
  const std::uint32_t width = box.right - box.left, height = box.bottom - box.top;
  // 0 unseen, 1 reached from the edge or taken into a hole.
  std::vector<std::uint8_t> seen(std::size_t{width} * height, 0);
  auto blank = [&](std::uint32_t c, std::uint32_t r) {
    return !ink(area, box.top + r, box.left + c);
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
  // Flood from (c, r) over blank pixels; gives the rows and size of what it reached.
  auto flood = [&](std::uint32_t c0, std::uint32_t r0) {
    std::uint32_t top = r0, bottom = r0, size = 0;
    seen[std::size_t{r0} * width + c0] = 1;
    open.assign(1, {c0, r0});
    while (!open.empty()) {
      const auto [c, r] = open.back();
      open.pop_back();
      ++size;
      top = std::min(top, r);
      bottom = std::max(bottom, r);
      auto visit = [&](std::uint32_t nc, std::uint32_t nr) {
        std::uint8_t& mark = seen[std::size_t{nr} * width + nc];
        if (mark || !blank(nc, nr)) return;
        mark = 1;
        open.emplace_back(nc, nr);
      };
      if (c > 0) visit(c - 1, r);
      if (c + 1 < width) visit(c + 1, r);
      if (r > 0) visit(c, r - 1);
      if (r + 1 < height) visit(c, r + 1);
    }
    return std::tuple{top, bottom, size};
  };
  for (std::uint32_t c = 0; c < width; ++c)
    for (std::uint32_t r : {0u, height - 1})
      if (!seen[std::size_t{r} * width + c] && blank(c, r)) flood(c, r);
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c : {0u, width - 1})
      if (!seen[std::size_t{r} * width + c] && blank(c, r)) flood(c, r);
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c) {
      if (seen[std::size_t{r} * width + c] || !blank(c, r)) continue;
      const auto [top, bottom, size] = flood(c, r);
      if (size > 2) holes.emplace_back(box.top + top, box.top + bottom);
    }
  return holes;
}

// Whether a glyph's ink is two pieces, one of them inside the loop the other closes: the dot
// of a dotted zero.
bool holds_a_lone_dot(InkView area, Box glyph, Box hole) {
  const auto pieces = ink_pieces(area, glyph);
  if (pieces.size() != 2) return false;
  auto inside = [&](const InkPiece& p) {
    return p.left >= hole.left && p.right < hole.right && p.top >= hole.top &&
           p.bottom < hole.bottom;
  };
  return inside(pieces[0]) != inside(pieces[1]);
}

// The columns of each glyph inside a box (runs of inked columns), left to right.
std::vector<std::pair<std::uint32_t, std::uint32_t>> glyph_columns(InkView area, Box box) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> glyphs;
  bool inside = false;
  for (std::uint32_t c = box.left; c < box.right; ++c) {
    bool inked = false;
    for (std::uint32_t r = box.top; r < box.bottom && !inked; ++r) inked = ink(area, r, c);
    if (inked && !inside) glyphs.emplace_back(c, c + 1);
    if (inked) glyphs.back().second = c + 1;
    inside = inked;
  }
  return glyphs;
}

// The longest run of solidly inked rows (not the faint edges around strokes) down one column of
// a box.
std::uint32_t longest_run_down(InkView area, std::uint32_t column, std::uint32_t top,
                               std::uint32_t bottom) {
  constexpr std::uint8_t kSolid = kInk / 2;
  std::uint32_t longest = 0, run = 0;
  for (std::uint32_t r = top; r <= bottom; ++r) {
    run = area.pixels[std::size_t{r} * area.width + column] < kSolid ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Whether the first glyph inside a box leaves its corners on the left blank, top and bottom,
// and has no straight stem down its left side, as a round letter does; a "D" has both.
bool first_glyph_is_round(InkView area, Box box) {
  const auto glyphs = glyph_columns(area, box);
  if (glyphs.empty()) return false;
  // The glyph's rows over its own columns (a letter after it may touch it).
  const auto [left, right] = glyphs.front();
  const auto rows = inked_rows(area, {left, box.top, right, box.bottom});
  // Too small to tell a rounded corner from a square one.
  if (!rows || rows->second - rows->first + 1 < 7 || right - left < 4) return false;
  // Evening out doubles the contrast of edges, so a stem's corner shaded at all by a stem and a
  // bar that each cover part of a pixel is darker than this; a round corner leaves it blank.
  constexpr std::uint8_t kBlank = 200;
  auto corner_blank = [&](std::uint32_t row) {
    return area.pixels[std::size_t{row} * area.width + left] >= kBlank;
  };
  if (!corner_blank(rows->first) || !corner_blank(rows->second)) return false;
  // A stem with soft ends (a printed picture enlarged) may leave the corners blank, but it runs
  // straight down nearly the whole glyph; the side of an "O", even of a narrow monospaced face,
  // bends away a fifth of the glyph's height before. The stem or side is the darkest of the
  // glyph's first columns, and only solid ink counts: the faint edges of a round letter's side
  // reach its top and bottom.
  const std::uint32_t height = rows->second - rows->first + 1;
  const std::uint32_t stem_columns = std::max(2u, (right - left) * 3 / 10);
  std::uint32_t darkest = left;
  std::uint64_t most = 0;
  for (std::uint32_t c = left; c < std::min(right, left + stem_columns); ++c) {
    std::uint64_t darkness = 0;
    for (std::uint32_t r = rows->first; r <= rows->second; ++r)
      darkness += 255u - area.pixels[std::size_t{r} * area.width + c];
    if (darkness > most) {
      most = darkness;
      darkest = c;
    }
  }
  if (longest_run_down(area, darkest, rows->first, rows->second) * 10 >= height * 9) return false;
  return true;
}

// Rows spanned by each glyph of the view (runs of inked columns; glyphs that touch count as
// one), left to right, as (top, bottom).
std::vector<std::pair<std::uint32_t, std::uint32_t>> glyph_extents(InkView area) {
  const Box whole{0, 0, area.width, area.height};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
  for (const auto& [left, right] : glyph_columns(area, whole))
    extents.push_back(*inked_rows(area, {left, 0, right, area.height}));
  return extents;
}

}  // namespace

std::vector<InkPiece> ink_pieces(InkView area, Box box) {
  const std::uint32_t x0 = box.left, y0 = box.top;
  const std::uint32_t x1 = std::min(box.right, area.width), y1 = std::min(box.bottom, area.height);
  if (x0 >= x1 || y0 >= y1) return {};
  const std::uint32_t w = x1 - x0, h = y1 - y0;
  std::vector<int> label(std::size_t{w} * h, -1);
  std::vector<InkPiece> out;
  auto inked = [&](std::uint32_t c, std::uint32_t r) { return ink(area, y0 + r, x0 + c); };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) {
      if (label[std::size_t{r} * w + c] >= 0 || !inked(c, r)) continue;
      InkPiece piece{x0 + c, y0 + r, x0 + c, y0 + r, {}};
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

Box box_of(const platform::OcrWord& word, InkView area, float grow, std::optional<float> grow_up) {
  auto clamp_to = [](float value, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, static_cast<float>(size)));
  };
  return {clamp_to(std::floor(word.x - grow), area.width),
          clamp_to(std::floor(word.y - grow_up.value_or(grow)), area.height),
          clamp_to(std::ceil(word.x + word.width + grow), area.width),
          clamp_to(std::ceil(word.y + word.height + grow), area.height)};
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> glyph_spans(InkView area, Box box) {
  box.right = std::min(box.right, area.width);
  box.bottom = std::min(box.bottom, area.height);
  return glyph_columns(area, box);
}

std::size_t count_glyphs(InkView area) {
  return glyph_extents(area).size();
}

bool starts_with_dollar_sign(InkView area) {
  const auto glyphs = glyph_extents(area);
  if (glyphs.size() < 2) return false;
  const auto next = std::find_if(glyphs.begin() + 1, glyphs.end(),
                                 [&](const auto& g) { return digit_sized(g, glyphs[0]); });
  if (next == glyphs.end()) return false;
  const auto [first_top, first_bottom] = glyphs[0];
  const auto [second_top, second_bottom] = *next;
  const std::uint32_t margin = std::max(1u, (second_bottom - second_top + 1) / 10);
  return first_top + margin <= second_top && first_bottom >= second_bottom + margin;
}

// A small dollar sign may reach out only a pixel; a "5" keeps to the digits' height, which
// rounded digits exceed.
bool may_start_with_dollar_sign(InkView area) {
  const auto glyphs = glyph_extents(area);
  if (glyphs.size() < 2) return false;
  const auto [first_top, first_bottom] = glyphs[0];
  std::vector<std::uint32_t> tops, bottoms;
  for (std::size_t i = 1; i < glyphs.size(); ++i) {
    if (!digit_sized(glyphs[i], glyphs[0])) continue;
    tops.push_back(glyphs[i].first);
    bottoms.push_back(glyphs[i].second);
  }
  if (tops.empty()) return false;
  std::nth_element(tops.begin(), tops.begin() + tops.size() / 2, tops.end());
  std::nth_element(bottoms.begin(), bottoms.begin() + bottoms.size() / 2, bottoms.end());
  const std::uint32_t top = tops[tops.size() / 2], bottom = bottoms[bottoms.size() / 2];
  return first_top <= top && first_bottom >= bottom && (first_top < top || first_bottom > bottom);
}

// Whether the first glyph of a "Kg" is a "k": its arms, at its right, rise no higher than the
// top of the "g" after it (the x-height), where a "K"'s reach its full height.
bool starts_with_small_k(InkView area, Box box) {
  const auto glyphs = glyph_columns(area, box);
  if (glyphs.size() != 2) return false;
  const auto [left, right] = glyphs[0];
  const auto k = inked_rows(area, {left, box.top, right, box.bottom});
  const auto g = inked_rows(area, {glyphs[1].first, box.top, glyphs[1].second, box.bottom});
  if (!k || !g || k->second <= g->first) return false;
  const std::uint32_t x_height = k->second - g->first + 1;
  const std::uint32_t arms_from = left + (right - left) * 2 / 3;
  const auto arms = inked_rows(area, {arms_from, box.top, right, box.bottom});
  if (x_height < 5 || right - left < 4 || !arms) return false;
  return arms->first + x_height / 5 >= g->first;
}

namespace {

// Whether a box shows two glyphs, the second a lone stem rising well above the first and
// standing on its foot: the "l" after an "m". An "i" brings its dot, a piece of its own, or where
// it touches the "l" doubles the stem's width halfway up the "m".
bool ends_with_tall_stem(InkView area, Box box) {
  const auto glyphs = glyph_columns(area, box);
  if (glyphs.size() != 2) return false;
  const Box first{glyphs[0].first, box.top, glyphs[0].second, box.bottom};
  const Box second{glyphs[1].first, box.top, glyphs[1].second, box.bottom};
  const auto low = inked_rows(area, first), tall = inked_rows(area, second);
  if (!low || !tall || ink_pieces(area, second).size() != 1) return false;
  const std::uint32_t height = low->second - low->first + 1;
  if (height < 4 || tall->first + height / 4 >= low->first || tall->second + 1 < low->second)
    return false;
  // Halfway up the "m": its widest stroke, and the stem's ink in one run narrower than two.
  const std::uint32_t row = (low->first + low->second) / 2;
  std::uint32_t stroke = 0, run = 0;
  for (std::uint32_t c = first.left; c < first.right; ++c) {
    run = ink(area, row, c) ? run + 1 : 0;
    stroke = std::max(stroke, run);
  }
  std::uint32_t stem = 0, runs = 0;
  for (std::uint32_t c = second.left; c < second.right; ++c) {
    if (!ink(area, row, c)) continue;
    ++stem;
    if (c == second.left || !ink(area, row, c - 1)) ++runs;
  }
  return runs == 1 && stem < 2 * stroke;
}

}  // namespace

void mend_units_by_shape(std::vector<platform::OcrLine>& lines, InkView area) {
  for (auto& line : lines)
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      platform::OcrWord& unit = line.words[i];
      const platform::OcrWord& number = line.words[i - 1];
      // "ml" read "mil" or "m": the picture shows the "m" and a tall stem, nothing more.
      if ((unit.text == "mil" || unit.text == "m") && is_plain_number(number.text)) {
        Box box = box_of(unit, area, 1);
        box.left = std::max(box.left, box_of(number, area, 0).right + 1);
        if (i + 1 < line.words.size())
          box.right = std::min(box.right, box_of(line.words[i + 1], area, 0).left);
        if (box.left < box.right && ends_with_tall_stem(area, box)) unit.text = "ml";
        continue;
      }
      if (unit.text == "Kg" && is_plain_number(number.text) &&
          starts_with_small_k(area, box_of(unit, area, 1))) {
        unit.text[0] = 'k';
        continue;
      }
      static constexpr std::string_view kReadForG[] = {"8", "9", "3", "y", "E", "El"};
      if (std::find(std::begin(kReadForG), std::end(kReadForG), unit.text) == std::end(kReadForG) ||
          !is_plain_number(number.text))
        continue;
      const auto digits = inked_rows(area, box_of(number, area, 1));
      if (!digits) continue;
      const std::uint32_t digit_height = digits->second - digits->first + 1;
      // The unit's columns, clear of the number before it and the word after it; its rows
      // down to well below the digits, where a descender ends.
      Box box = box_of(unit, area, 1);
      box.left = std::max(box.left, box_of(number, area, 0).right + 1);
      if (i + 1 < line.words.size())
        box.right = std::min(box.right, box_of(line.words[i + 1], area, 0).left);
      box.top = std::min(box.top, digits->first);
      box.bottom = std::min(area.height, std::max(box.bottom, digits->second + digit_height));
      if (box.left >= box.right || digit_height < 5) continue;
      const auto glyph = inked_rows(area, box);
      if (!glyph) continue;
      const bool below_top = glyph->first > digits->first;
      const bool descender = (glyph->second - digits->second) * 20 >= digit_height * 3;
      if (!below_top || !descender) continue;
      // A "y" opens into two arms; a "g" closes its bowl.
      if (unit.text == "y" && !enclosed(area, box)) continue;
      unit.text.assign(1, 'g');  // (assigning "g" trips a false -Wrestrict of GCC 12)
    }
}

namespace {

// The glyphs of a number as its pieces of ink, where its glyphs share columns without touching
// (a point tucked under the curve of a bold digit): one piece a character, in order, points and
// commas small and everything else tall. None where the pieces do not match the text so.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces_as_glyphs(InkView area, Box box,
                                                                      std::string_view text) {
  std::vector<InkPiece> pieces = ink_pieces(area, box);
  if (pieces.size() != text.size()) return {};
  std::sort(pieces.begin(), pieces.end(), [](const InkPiece& a, const InkPiece& b) {
    return std::tie(a.left, a.top) < std::tie(b.left, b.top);
  });
  std::uint32_t tallest = 0;
  for (const InkPiece& piece : pieces) tallest = std::max(tallest, piece.height());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> glyphs;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const bool point = text[k] == '.' || text[k] == ',';
    if (point != (pieces[k].height() * 2 < tallest)) return {};
    glyphs.emplace_back(pieces[k].left, pieces[k].right + 1);
  }
  return glyphs;
}

}  // namespace

void mend_digits_by_shape(std::vector<platform::OcrLine>& lines, InkView area) {
  for (auto& line : lines)
    for (auto& word : line.words) {
      std::string& text = word.text;
      const std::string_view number = std::string_view(text).substr(text.starts_with('$') ? 1 : 0);
      if (text.find_first_of("369") == std::string::npos || !is_plain_number(number)) continue;
      const Box box = box_of(word, area, 1);
      auto glyphs = glyph_columns(area, box);
      if (glyphs.size() != text.size()) glyphs = pieces_as_glyphs(area, box, text);
      if (glyphs.size() != text.size()) continue;  // glyphs touch, or the box is off
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '3' && text[k] != '6' && text[k] != '9') continue;
        const Box glyph{glyphs[k].first, box.top, glyphs[k].second, box.bottom};
        const auto rows = inked_rows(area, glyph);
        if (!rows || rows->second - rows->first + 1 < 7) continue;  // too small to tell
        const std::uint32_t height = rows->second - rows->first + 1;
        const std::uint32_t middle = rows->first + height / 2;
        const auto holes = holes_in(area, glyph);
        // A "3" is open on its left: two loops, one above the middle and one below, make an "8".
        if (text[k] == '3') {
          const bool above = std::any_of(holes.begin(), holes.end(), [&](const auto& h) {
            return h.first + h.second < 2 * middle;
          });
          const bool below = std::any_of(holes.begin(), holes.end(), [&](const auto& h) {
            return h.first + h.second >= 2 * middle;
          });
          if (above && below) text[k] = '8';
          continue;
        }
        // The loop of a "6" fills its lower half; one loop down most of the glyph is a zero's.
        if (text[k] == '6') {
          if (holes.size() == 1 && (holes[0].second - holes[0].first + 1) * 10 >= height * 6)
            text[k] = '0';
          continue;
        }
        // A dot standing alone inside the glyph's loop: a dotted zero, which reads as "9". A
        // "9" has nothing inside its bowl.
        const auto hole = enclosed(area, glyph);
        if (text[k] == '9' && hole && holds_a_lone_dot(area, glyph, *hole)) text[k] = '0';
      }
    }
}

namespace {

// Code points of a UTF-8 text.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Splits word `i` of `line` before glyph `at` (the first `cut` bytes of its text go before it)
// when a word space lies there, not the gap between two letters of one word. Each half gets the
// box of its own glyphs. Returns whether it split.
bool split_at_word_space(platform::OcrLine& line, std::size_t i,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& glyphs,
                         std::size_t at, std::size_t cut) {
  const platform::OcrWord& word = line.words[i];
  const std::uint32_t gap = glyphs[at].first - glyphs[at - 1].second;
  if (static_cast<float>(gap) < std::max(2.0f, 0.25f * word.height)) return false;
  platform::OcrWord before = word, after = word;
  before.text = word.text.substr(0, cut);
  before.x = static_cast<float>(glyphs.front().first);
  before.width = static_cast<float>(glyphs[at - 1].second - glyphs.front().first);
  after.text = word.text.substr(cut);
  after.x = static_cast<float>(glyphs[at].first);
  after.width = static_cast<float>(glyphs.back().second - glyphs[at].first);
  line.words[i] = std::move(before);
  line.words.insert(line.words.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(after));
  return true;
}

// A unit glued to the word after it ("1LDon", "gSanta") parted where the picture shows a word
// space: the engine read "1 L Don" as two words, or one.
void part_words_after_units(std::vector<platform::OcrLine>& lines, InkView area) {
  static constexpr std::string_view kUnits[] = {"kg", "ml", "L", "g"};
  for (auto& line : lines)
    for (std::size_t i = 0; i < line.words.size(); ++i) {
      const std::string text = line.words[i].text;
      const std::size_t start = std::min(text.find_first_not_of("0123456789.,"), text.size());
      std::size_t cut = 0;
      for (std::string_view unit : kUnits)
        if (std::string_view(text).substr(start).starts_with(unit) &&
            start + unit.size() + 1 < text.size() && text[start + unit.size()] >= 'A' &&
            text[start + unit.size()] <= 'Z') {
          cut = start + unit.size();
          break;
        }
      if (cut == 0) continue;
      const std::string_view rest = std::string_view(text).substr(cut);
      // The word after the unit is a word of letters.
      if (!std::all_of(rest.begin(), rest.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   static_cast<unsigned char>(c) >= 0x80;
          }))
        continue;
      const platform::OcrWord& word = line.words[i];
      const auto glyphs = glyph_columns(area, box_of(word, area, 1));
      if (glyphs.size() != code_points(text)) continue;  // glyphs touch, or the box is off
      split_at_word_space(line, i, glyphs, code_points(std::string_view(text).substr(0, cut)), cut);
    }
}

}  // namespace

void part_units_from_numbers(std::vector<platform::OcrLine>& lines, InkView area) {
  part_words_after_units(lines, area);
  for (auto& line : lines)
    for (std::size_t i = 0; i < line.words.size(); ++i) {
      const std::string text = line.words[i].text;
      const std::size_t letters = text.find_first_not_of("0123456789.,");
      if (letters == 0 || letters == std::string::npos ||
          !is_plain_number(text.substr(0, letters)) || text.size() - letters > 3 ||
          !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(letters), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
        continue;
      const platform::OcrWord& word = line.words[i];
      // The engine's box of such a word may stop at the number: look on to the next word.
      Box box = box_of(word, area, 1);
      const float reach = i + 1 < line.words.size() ? line.words[i + 1].x - 1
                                                    : word.x + word.width + 2 * word.height;
      const float limit = std::clamp(reach, 0.0f, static_cast<float>(area.width));
      box.right = std::max(box.right, static_cast<std::uint32_t>(limit));
      const auto glyphs = glyph_columns(area, box);
      if (glyphs.size() != text.size()) continue;
      if (split_at_word_space(line, i, glyphs, letters, letters)) ++i;
    }
}

void mend_lowercase_of_capital_height(std::vector<platform::OcrLine>& lines, InkView area) {
  // Lowercase letters without ascender, descender, dot or accent, and those of them whose
  // capital has the same shape.
  constexpr std::string_view kXHeight = "acemnorsuvwxz";
  constexpr std::string_view kSameShape = "cosvxzj";
  auto is_lower = [](char c) {
    return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
  };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (auto& line : lines)
    for (auto& word : line.words) {
      const std::string& text = word.text;
      if (text.size() < 3 || kSameShape.find(text[0]) == std::string_view::npos) continue;
      const std::string_view rest = std::string_view(text).substr(1);
      // A word of letters with an x-height letter after the first, or a code ("c-91039"): the
      // letters' x-height or the digits' height is what the first glyph is measured against.
      const bool word_of_letters = std::all_of(rest.begin(), rest.end(), is_lower) &&
                                   rest.find_first_of(kXHeight) != std::string_view::npos;
      const bool code = rest.find_first_not_of("-0123456789") == std::string_view::npos &&
                        std::any_of(rest.begin(), rest.end(), is_digit);
      if (!word_of_letters && !code) continue;
      const Box box = box_of(word, area, 1);
      const auto glyphs = glyph_columns(area, box);
      if (glyphs.size() < 2) continue;
      const auto [left, right] = glyphs.front();
      const auto first = inked_rows(area, {left, box.top, right, box.bottom});
      if (!first) continue;
      // The line the first glyph is measured against: for letters the x-line, the lowest top of
      // the later glyphs (one of them holds only x-height letters); for a code the digits' top.
      std::uint32_t reference = code ? UINT32_MAX : 0;
      for (std::size_t k = 1; k < glyphs.size(); ++k) {
        const auto rows =
            inked_rows(area, {glyphs[k].first, box.top, glyphs[k].second, box.bottom});
        if (!rows) continue;
        if (code && rows->second - rows->first + 1 < (first->second - first->first + 1) / 2)
          continue;  // the hyphen
        reference = code ? std::min(reference, rows->first) : std::max(reference, rows->first);
      }
      const std::uint32_t baseline = first->second;
      if (reference == UINT32_MAX || baseline <= reference) continue;
      const std::uint32_t reach = baseline - reference + 1;
      const std::uint32_t height = first->second - first->first + 1;
      // Too small to tell, or wider than one letter (the first glyph touches the next).
      if (reach < 5 || (right - left) * 20 > height * 21) continue;
      // A capital stands a good fifth of the x-height above the x-line, and about as high as
      // the digits of a code; a lowercase letter a good quarter of their height lower.
      if (code ? first->first > reference + reach / 8 : first->first + reach / 5 > reference)
        continue;
      // The glyph's ink above the x-height must reach into its left half: a "c" touching a tall
      // letter after it ("cl") rises only at its right. (A "J" may rise only at its right; a "j"
      // touching a tall letter keeps its dot apart, below.)
      bool rises_at_left = false;
      for (std::uint32_t r = first->first; r + reach / 5 <= reference && !rises_at_left; ++r)
        for (std::uint32_t c = left; c < left + (right - left + 1) / 2 && !rises_at_left; ++c)
          rises_at_left = ink(area, r, c);
      if (!code && text[0] != 'j' && !rises_at_left) continue;
      // A "j" has its dot apart: one piece of ink is a "J".
      if (text[0] == 'j' && ink_pieces(area, {left, box.top, right, box.bottom}).size() != 1)
        continue;
      word.text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
}

void mend_round_capitals(std::vector<platform::OcrLine>& lines, InkView area) {
  for (auto& line : lines)
    for (auto& word : line.words) {
      if (word.text.size() < 2 || word.text[0] != 'D') continue;
      // The word's box, a pixel wider: the engine's boxes may stop short of faint edges.
      const Box box = box_of(word, area, 1);
      if (first_glyph_is_round(area, box)) word.text[0] = 'O';
    }
}

void mend_open_capitals(std::vector<platform::OcrLine>& lines, InkView area) {
  for (auto& line : lines)
    for (auto& word : line.words) {
      if (word.text.find('L') == std::string::npos) continue;
      const Box box = box_of(word, area, 1);
      const auto glyphs = glyph_columns(area, box);
      if (glyphs.size() != code_points(word.text)) continue;  // glyphs touch, or the box is off
      std::size_t glyph = 0;
      for (std::size_t k = 0; k < word.text.size(); ++k) {
        if ((word.text[k] & 0xC0) == 0x80) continue;
        const auto [left, right] = glyphs[glyph++];
        if (word.text[k] != 'L' || right - left < 4) continue;
        const auto rows = inked_rows(area, {left, box.top, right, box.bottom});
        if (!rows || rows->second - rows->first + 1 < 7) continue;  // too small to tell
        // An "L" inks its right third only at its foot (a serif's upturn at most); a "U" rises
        // there as high as on its left.
        const std::uint32_t third = std::max(1u, (right - left) / 3);
        const auto side = inked_rows(area, {right - third, box.top, right, box.bottom});
        const std::uint32_t height = rows->second - rows->first + 1;
        if (side && (side->first - rows->first) * 4 <= height) word.text[k] = 'U';
      }
    }
}

void mend_fours_read_as_a(std::vector<platform::OcrLine>& lines, InkView area) {
  for (auto& line : lines)
    for (auto& word : line.words) {
      if (word.text != "A") continue;
      const Box box = box_of(word, area, 1);
      const auto glyphs = glyph_columns(area, box);
      if (glyphs.size() != 1) continue;
      const auto [left, right] = glyphs[0];
      const auto rows = inked_rows(area, {left, box.top, right, box.bottom});
      if (!rows || rows->second - rows->first + 1 < 8 || right - left < 4) continue;
      // The lowest fifth of the glyph: an "A" stands there on two legs, a "4" on its stem alone,
      // right of the glyph's middle.
      const std::uint32_t height = rows->second - rows->first + 1;
      bool stem_alone = true;
      for (std::uint32_t r = rows->second + 1 - std::max(1u, height / 5); r <= rows->second; ++r) {
        std::uint32_t runs = 0, first = right;
        for (std::uint32_t c = left; c < right; ++c)
          if (ink(area, r, c) && (c == left || !ink(area, r, c - 1))) {
            ++runs;
            first = std::min(first, c);
          }
        if (runs != 1 || 2 * first <= left + right) stem_alone = false;
      }
      if (stem_alone) word.text = "4";
    }
}

}  // namespace mercavo
