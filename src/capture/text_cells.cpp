#include "capture/text_cells.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace mercavo {
namespace {

// Shades within this distance of a run's lightest and darkest pixel belong to the run.
constexpr int kFlatTolerance = 10;
// How far a pixel looks for flat ground in each direction.
constexpr std::uint32_t kMaxReach = 250;
// A pixel this far from its background counts as ink when cutting cells.
constexpr std::uint8_t kInkBelow = 190;

// Marks runs of one shade at least `min_length` long. `at(i)` gives the i-th pixel of the line.
template <typename At, typename Mark>
void mark_long_runs(std::uint32_t length, std::uint32_t min_length, At at, Mark mark) {
  std::uint32_t start = 0;
  int lo = at(0), hi = lo;
  for (std::uint32_t i = 1; i <= length; ++i) {
    bool ends = i == length;
    if (!ends) {
      const int v = at(i);
      const int nlo = std::min(lo, v), nhi = std::max(hi, v);
      if (nhi - nlo > kFlatTolerance) {
        ends = true;
      } else {
        lo = nlo;
        hi = nhi;
      }
    }
    if (ends) {
      if (i - start >= min_length)
        for (std::uint32_t k = start; k < i; ++k) mark(k);
      if (i < length) {
        start = i;
        lo = hi = at(i);
      }
    }
  }
}

struct Nearest {
  std::uint8_t shade = 0;
  std::uint8_t distance = 255;  // 255: none within reach
};

// The background the nearby flat pixels agree on most (ties: the nearest); none without any.
int vote_background(const std::array<Nearest, 4>& seen) {
  int best = -1, best_votes = 0, best_distance = 256;
  for (const Nearest& a : seen) {
    if (a.distance == 255) continue;
    int votes = 0;
    for (const Nearest& b : seen)
      if (b.distance != 255 && std::abs(int{a.shade} - int{b.shade}) <= 2 * kFlatTolerance) ++votes;
    if (votes > best_votes || (votes == best_votes && a.distance < best_distance)) {
      best = a.shade;
      best_votes = votes;
      best_distance = a.distance;
    }
  }
  return best;
}

std::uint8_t step(std::uint8_t distance) {
  return distance >= 254 ? 255 : static_cast<std::uint8_t>(distance + 1);
}

}  // namespace

GreyPicture even_out_text(std::span<const std::uint8_t> grey, std::uint32_t width,
                          std::uint32_t height) {
  GreyPicture out;
  out.width = width;
  out.height = height;
  const std::size_t count = std::size_t{width} * height;
  out.pixels.assign(count, 255);
  if (count == 0 || grey.size() < count) return out;

  // Runs longer than any stroke of text: the widest bar of a big bold total stays text.
  const std::uint32_t min_across = std::max<std::uint32_t>(28, width / 36);
  const std::uint32_t min_down = std::max<std::uint32_t>(40, height / 16);
  std::vector<std::uint8_t> flat(count, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = grey.data() + std::size_t{y} * width;
    std::uint8_t* mark = flat.data() + std::size_t{y} * width;
    mark_long_runs(
        width, min_across, [&](std::uint32_t i) { return int{row[i]}; },
        [&](std::uint32_t i) { mark[i] = 1; });
  }
  for (std::uint32_t x = 0; x < width; ++x) {
    mark_long_runs(
        height, min_down, [&](std::uint32_t i) { return int{grey[std::size_t{i} * width + x]}; },
        [&](std::uint32_t i) { flat[std::size_t{i} * width + x] = 1; });
  }

  // Nearest flat shade above each pixel, then below, left and right as the rows are visited.
  std::vector<Nearest> above(count);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      if (flat[i]) {
        above[i] = {grey[i], 0};
      } else if (y > 0) {
        const Nearest& up = above[i - width];
        above[i] = {up.shade, std::min<std::uint8_t>(step(up.distance), 255)};
      }
    }
  }
  std::vector<Nearest> below(width), left(width), right(width);
  for (std::uint32_t y = height; y-- > 0;) {
    const std::size_t base = std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      below[x] = flat[base + x] ? Nearest{grey[base + x], 0}
                                : Nearest{below[x].shade, step(below[x].distance)};
    }
    Nearest run;
    for (std::uint32_t x = 0; x < width; ++x) {
      run = flat[base + x] ? Nearest{grey[base + x], 0} : Nearest{run.shade, step(run.distance)};
      left[x] = run;
    }
    run = Nearest{};
    for (std::uint32_t x = width; x-- > 0;) {
      run = flat[base + x] ? Nearest{grey[base + x], 0} : Nearest{run.shade, step(run.distance)};
      right[x] = run;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = base + x;
      if (flat[i]) continue;
      std::array<Nearest, 4> seen{above[i], below[x], left[x], right[x]};
      for (Nearest& n : seen)
        if (n.distance > kMaxReach) n.distance = 255;
      const int background = vote_background(seen);
      if (background < 0) continue;
      static const float gain = std::getenv("MERCAVO_GAIN") ? std::stof(std::getenv("MERCAVO_GAIN")) : 2.0f;
      const int ink = static_cast<int>(std::abs(int{grey[i]} - background) * gain);
      out.pixels[i] = static_cast<std::uint8_t>(255 - std::min(ink, 255));
    }
  }
  return out;
}

namespace {

struct Box {
  std::uint32_t x0, y0, x1, y1;  // half-open
};

struct Cutter {
  const GreyPicture& text;
  std::uint32_t gap = 8;  // column gap that separates cells
  std::vector<TextCell> cells;

  bool ink(std::uint32_t x, std::uint32_t y) const {
    return text.pixels[std::size_t{y} * text.width + x] < kInkBelow;
  }

  // Rows of the box that hold ink, as runs [from, to).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> row_runs(const Box& b) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::uint32_t start = 0;
    bool in = false;
    for (std::uint32_t y = b.y0; y <= b.y1; ++y) {
      bool has = false;
      if (y < b.y1)
        for (std::uint32_t x = b.x0; x < b.x1 && !has; ++x) has = ink(x, y);
      if (has && !in) {
        start = y;
        in = true;
      } else if (!has && in) {
        runs.emplace_back(start, y);
        in = false;
      }
    }
    return runs;
  }

  // Columns of the box that hold ink, as runs split at gaps of at least `gap` blank columns.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> column_runs(const Box& b) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::uint32_t start = 0, last = 0;
    bool in = false;
    for (std::uint32_t x = b.x0; x < b.x1; ++x) {
      bool has = false;
      for (std::uint32_t y = b.y0; y < b.y1 && !has; ++y) has = ink(x, y);
      if (!has) continue;
      if (in && x - last > gap) {
        runs.emplace_back(start, last + 1);
        in = false;
      }
      if (!in) {
        start = x;
        in = true;
      }
      last = x;
    }
    if (in) runs.emplace_back(start, last + 1);
    return runs;
  }

  std::uint32_t ink_count(const Box& b) const {
    std::uint32_t n = 0;
    for (std::uint32_t y = b.y0; y < b.y1; ++y)
      for (std::uint32_t x = b.x0; x < b.x1; ++x) n += ink(x, y);
    return n;
  }

  void cut(const Box& box, int depth) {
    const auto rows = row_runs(box);
    for (const auto& [top, bottom] : rows) {
      const Box strip{box.x0, top, box.x1, bottom};
      const auto columns = column_runs(strip);
      for (const auto& [from, to] : columns) {
        Box cell{from, top, to, bottom};
        // Tighten the cell to its own rows; a cell that splits into several strips is cut again.
        const auto own_rows = row_runs(cell);
        if (own_rows.empty()) continue;
        if (own_rows.size() > 1 && depth < 4) {
          cut(cell, depth + 1);
          continue;
        }
        cell.y0 = own_rows.front().first;
        cell.y1 = own_rows.back().second;
        const std::uint32_t w = cell.x1 - cell.x0, h = cell.y1 - cell.y0;
        if (h < 4 || w < 2 || ink_count(cell) < 5) continue;
        cells.push_back({cell.x0, cell.y0, w, h, false});
      }
    }
  }
};

}  // namespace

std::vector<TextCell> find_text_cells(const GreyPicture& text) {
  if (text.width == 0 || text.height == 0 ||
      text.pixels.size() < std::size_t{text.width} * text.height)
    return {};
  Cutter cutter{text};
  const Box whole{0, 0, text.width, text.height};
  // The usual line height: the median height of the strips of text rows.
  std::vector<std::uint32_t> heights;
  for (const auto& [top, bottom] : cutter.row_runs(whole))
    if (bottom - top >= 4) heights.push_back(bottom - top);
  if (heights.empty()) return {};
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const std::uint32_t line = heights[heights.size() / 2];
  cutter.gap = std::max<std::uint32_t>(3, line * 3 / 4);
  cutter.cut(whole, 0);
  // Rows of two lines (a wrapped name beside a centred number) make tall strips: the gap that
  // parts cells is then measured on the height of single cells and the text cut again.
  if (!cutter.cells.empty()) {
    std::vector<std::uint32_t> first;
    for (const TextCell& cell : cutter.cells) first.push_back(cell.height);
    std::nth_element(first.begin(), first.begin() + first.size() / 4, first.end());
    const std::uint32_t single = std::max<std::uint32_t>(3, first[first.size() / 4] * 9 / 10);
    if (single < cutter.gap) {
      cutter.gap = single;
      cutter.cells.clear();
      cutter.cut(whole, 0);
    }
  }
  // Lines that touch (accents and descenders meeting) make one tall cell: it is cut at its
  // thinnest row, again and again, while it is much taller than the usual cell.
  std::vector<std::uint32_t> cell_heights;
  for (const TextCell& cell : cutter.cells) cell_heights.push_back(cell.height);
  std::vector<TextCell> cells;
  if (cell_heights.empty()) return cells;
  std::nth_element(cell_heights.begin(), cell_heights.begin() + cell_heights.size() / 4,
                   cell_heights.end());
  const std::uint32_t usual = cell_heights[cell_heights.size() / 4];
  std::vector<TextCell> pending(cutter.cells.rbegin(), cutter.cells.rend());
  while (!pending.empty()) {
    TextCell cell = pending.back();
    pending.pop_back();
    if (cell.height * 10 <= usual * 17 || cell.height < 8) {
      cells.push_back(cell);
      continue;
    }
    // The row with the least ink in the middle part of the cell.
    const std::uint32_t from = cell.y + cell.height * 3 / 10;
    const std::uint32_t to = cell.y + cell.height * 7 / 10;
    std::uint32_t best = from, best_ink = UINT32_MAX;
    for (std::uint32_t y = from; y <= to; ++y) {
      std::uint32_t n = 0;
      for (std::uint32_t x = cell.x; x < cell.x + cell.width; ++x) n += cutter.ink(x, y);
      if (n < best_ink) {
        best_ink = n;
        best = y;
      }
    }
    // A cut through much ink is no gap between lines: keep the block whole.
    if (best_ink * 4 > cell.width) {
      cell.several_lines = true;
      cells.push_back(cell);
      continue;
    }
    Cutter part{text, cutter.gap, {}};
    part.cut(Box{cell.x, best + 1, cell.x + cell.width, cell.y + cell.height}, 4);
    Cutter upper{text, cutter.gap, {}};
    upper.cut(Box{cell.x, cell.y, cell.x + cell.width, best}, 4);
    for (auto it = part.cells.rbegin(); it != part.cells.rend(); ++it) pending.push_back(*it);
    for (auto it = upper.cells.rbegin(); it != upper.cells.rend(); ++it) pending.push_back(*it);
  }
  return cells;
}

}  // namespace mercavo
