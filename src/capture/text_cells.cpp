#include "capture/text_cells.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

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

  // Runs longer than any stroke of text (the widest bar of a big bold total stays text) and
  // shorter than a narrow column of a selected row between grid lines, whatever the screen size.
  const std::uint32_t min_across = 28;
  const std::uint32_t min_down = std::max<std::uint32_t>(40, height / 16);
  std::vector<std::uint8_t> flat(count, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = grey.data() + std::size_t{y} * width;
    std::uint8_t* mark = flat.data() + std::size_t{y} * width;
    mark_long_runs(
        width, min_across, [&](std::uint32_t i) { return int{row[i]}; },
        [&](std::uint32_t i) { mark[i] = 1; });
  }
  // Runs down the columns, all columns at once row by row (the picture is read in memory order).
  std::vector<std::uint32_t> start(width, 0);
  std::vector<std::uint8_t> lo(grey.begin(), grey.begin() + width), hi = lo;
  auto close_run = [&](std::uint32_t x, std::uint32_t end) {
    if (end - start[x] < min_down) return;
    for (std::uint32_t y = start[x]; y < end; ++y) flat[std::size_t{y} * width + x] = 1;
  };
  for (std::uint32_t y = 1; y < height; ++y) {
    const std::uint8_t* row = grey.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t v = row[x];
      const std::uint8_t nlo = std::min(lo[x], v), nhi = std::max(hi[x], v);
      if (nhi - nlo > kFlatTolerance) {
        close_run(x, y);
        start[x] = y;
        lo[x] = hi[x] = v;
      } else {
        lo[x] = nlo;
        hi[x] = nhi;
      }
    }
  }
  for (std::uint32_t x = 0; x < width; ++x) close_run(x, height);

  // Thin lines (grid lines, borders: at most three pixels across) are flat but are nobody's
  // background: a cell between grid lines takes the shade of the cell, not of its lines. Bit 2
  // marks flat pixels that may stand as background above or below text, bit 4 left or right.
  auto differs = [&](std::size_t i, std::size_t j) {
    return std::abs(int{grey[i]} - int{grey[j]}) > kFlatTolerance;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      if (!flat[i]) continue;
      const bool thin_across = y >= 2 && y + 2 < height && differs(i, i - 2 * std::size_t{width}) &&
                               differs(i, i + 2 * std::size_t{width});
      const bool thin_down = x >= 2 && x + 2 < width && differs(i, i - 2) && differs(i, i + 2);
      flat[i] = static_cast<std::uint8_t>(1 | (thin_across ? 0 : 2) | (thin_down ? 0 : 4));
    }
  }

  // Nearest flat shade above each pixel, then below, left and right as the rows are visited.
  std::vector<Nearest> above(count);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      if (flat[i] & 2) {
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
      below[x] = flat[base + x] & 2 ? Nearest{grey[base + x], 0}
                                    : Nearest{below[x].shade, step(below[x].distance)};
    }
    // Rows of nothing but flat ground need no background.
    if (std::all_of(flat.begin() + static_cast<std::ptrdiff_t>(base),
                    flat.begin() + static_cast<std::ptrdiff_t>(base + width),
                    [](std::uint8_t f) { return f != 0; }))
      continue;
    Nearest run;
    for (std::uint32_t x = 0; x < width; ++x) {
      run =
          flat[base + x] & 4 ? Nearest{grey[base + x], 0} : Nearest{run.shade, step(run.distance)};
      left[x] = run;
    }
    run = Nearest{};
    for (std::uint32_t x = width; x-- > 0;) {
      run =
          flat[base + x] & 4 ? Nearest{grey[base + x], 0} : Nearest{run.shade, step(run.distance)};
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
      const int ink = std::abs(int{grey[i]} - background) * 2;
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
  std::uint32_t gap = 8;   // column gap that separates cells
  std::uint32_t line = 0;  // the usual height of a line of text, once measured
  std::vector<TextCell> cells;

  bool ink(std::uint32_t x, std::uint32_t y) const {
    return text.pixels[std::size_t{y} * text.width + x] < kInkBelow;
  }

  // Rows of the box that hold ink, as runs [from, to), a thin run of marks (accents and dots
  // standing apart above letters without ascenders, "económico") joined to the text beside it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> row_runs(const Box& b) const {
    auto runs = bare_row_runs(b);
    if (line == 0 || runs.size() < 2) return runs;
    const std::uint32_t thin = std::max<std::uint32_t>(2, line * 2 / 5);
    const std::uint32_t near = std::max<std::uint32_t>(2, line / 4);
    for (std::size_t k = 0; k < runs.size();) {
      const auto [from, to] = runs[k];
      if (to - from > thin) {
        ++k;
        continue;
      }
      const std::uint32_t gap_above = k > 0 ? from - runs[k - 1].second : UINT32_MAX;
      const std::uint32_t gap_below = k + 1 < runs.size() ? runs[k + 1].first - to : UINT32_MAX;
      if (std::min(gap_above, gap_below) > near) {
        ++k;
        continue;
      }
      if (gap_below <= gap_above) {  // accents stand above their letters: ties go down
        runs[k + 1].first = from;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        runs[k - 1].second = to;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k));
        --k;
      }
    }
    return runs;
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> bare_row_runs(const Box& b) const {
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
        // A strip taller than the usual line holds lines side by side (a wrapped name beside
        // a centred number): the usual line stands for it.
        const std::uint32_t strip = bottom - top;
        const std::uint32_t line_height = std::max(h, line == 0 ? strip : std::min(strip, line));
        cells.push_back({cell.x0, cell.y0, w, h, false, line_height, {}});
      }
    }
  }
};

}  // namespace

namespace {

// The lines of a cell whose lines touch: the rows richest in ink are the cores of the lines;
// every blob of ink (an accent, a descender, a letter) goes to the line whose core lies nearest
// to its middle, and each line becomes a cell of its own holding only its blobs.
std::vector<TextCell> split_lines(const GreyPicture& text, const TextCell& cell,
                                  std::uint32_t usual_line) {
  const std::uint32_t w = cell.width, h = cell.height;
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    return text.pixels[std::size_t{cell.y + y} * text.width + cell.x + x];
  };
  std::vector<std::uint32_t> profile(h, 0);
  std::uint32_t peak = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) profile[y] += at(x, y) < kInkBelow;
    peak = std::max(peak, profile[y]);
  }
  struct Core {
    std::uint32_t top, bottom;  // rows, half-open
  };
  std::vector<Core> cores;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (profile[y] * 100 < peak * 35) continue;
    if (!cores.empty() && y <= cores.back().bottom + 1) {
      cores.back().bottom = y + 1;
    } else {
      cores.push_back({y, y + 1});
    }
  }
  // Cores thinner than a third of the thickest are strokes (a bar, serifs), not lines.
  std::uint32_t thickest = 0;
  for (const Core& c : cores) thickest = std::max(thickest, c.bottom - c.top);
  std::erase_if(cores, [&](const Core& c) { return (c.bottom - c.top) * 3 < thickest; });
  TextCell whole = cell;
  if (cores.size() < 2) {
    whole.several_lines = true;
    whole.line_height = usual_line;
    return {whole};
  }

  // Blobs: 8-connected ink.
  std::vector<std::int32_t> blob(std::size_t{w} * h, -1);
  std::vector<std::size_t> owner;  // line of each blob
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  for (std::uint32_t y0 = 0; y0 < h; ++y0) {
    for (std::uint32_t x0 = 0; x0 < w; ++x0) {
      if (at(x0, y0) >= kInkBelow || blob[std::size_t{y0} * w + x0] >= 0) continue;
      const auto id = static_cast<std::int32_t>(owner.size());
      std::uint32_t top = y0, bottom = y0;
      stack.assign(1, {x0, y0});
      blob[std::size_t{y0} * w + x0] = id;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const auto nx = static_cast<std::int64_t>(x) + dx;
            const auto ny = static_cast<std::int64_t>(y) + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const auto ux = static_cast<std::uint32_t>(nx), uy = static_cast<std::uint32_t>(ny);
            std::int32_t& mark = blob[std::size_t{uy} * w + ux];
            if (mark >= 0 || at(ux, uy) >= kInkBelow) continue;
            mark = id;
            stack.emplace_back(ux, uy);
          }
        }
      }
      const float middle = (static_cast<float>(top) + static_cast<float>(bottom) + 1) / 2;
      std::size_t best = 0;
      float best_distance = 1e30f;
      for (std::size_t k = 0; k < cores.size(); ++k) {
        const float d = middle < cores[k].top      ? static_cast<float>(cores[k].top) - middle
                        : middle > cores[k].bottom ? middle - static_cast<float>(cores[k].bottom)
                                                   : 0.0f;
        if (d < best_distance) {
          best_distance = d;
          best = k;
        }
      }
      owner.push_back(best);
    }
  }

  std::vector<TextCell> lines;
  for (std::size_t k = 0; k < cores.size(); ++k) {
    std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::int32_t id = blob[std::size_t{y} * w + x];
        if (id < 0 || owner[static_cast<std::size_t>(id)] != k) continue;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
    if (x1 <= x0 || y1 <= y0) continue;
    TextCell line{cell.x + x0, cell.y + y0, x1 - x0, y1 - y0, false, y1 - y0, {}};
    line.own_pixels.resize(std::size_t{line.width} * line.height);
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        const std::int32_t id = blob[std::size_t{y} * w + x];
        const bool other = id >= 0 && owner[static_cast<std::size_t>(id)] != k;
        line.own_pixels[std::size_t{y - y0} * line.width + (x - x0)] = other ? 255 : at(x, y);
      }
    lines.push_back(std::move(line));
  }
  return lines;
}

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
  cutter.line = line;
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
  for (TextCell& cell : cutter.cells) {
    if (cell.height * 10 <= usual * 17 || cell.height < 8) {
      cells.push_back(std::move(cell));
      continue;
    }
    for (TextCell& line : split_lines(text, cell, usual)) cells.push_back(std::move(line));
  }
  return cells;
}

}  // namespace mercavo
