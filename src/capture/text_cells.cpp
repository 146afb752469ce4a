#include "capture/text_cells.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace mercavo {
namespace {

// Shades within this distance of a run's lightest and darkest pixel belong to the run.
constexpr int kFlatTolerance = 10;
// How far a pixel looks for flat ground in each direction.
constexpr std::uint32_t kMaxReach = 250;
// A line of text wider than this many times its height is read in pieces side by side (measured
// on the generated screens: as exact as whole lines, and a long new name no longer holds up the
// read of a screen that gained a row).
constexpr std::uint32_t kLongestCell = 8;
// A pixel this far from its background counts as ink when cutting cells.
constexpr std::uint8_t kInkBelow = 190;

// Sets to 1 the marks of the pixels of `line` (`length` long) that lie in runs of one shade at
// least `min_length` long. Runs are taken greedily from the start of the line.
void mark_long_runs(const std::uint8_t* line, std::uint32_t length, std::uint32_t min_length,
                    std::uint8_t* marks) {
  // A run's spread only grows, so a chunk that leaves it within the tolerance at its end keeps
  // it within at every pixel: flat ground goes by a chunk at a time.
  constexpr std::uint32_t kChunk = 16;
  std::uint32_t start = 0;
  int lo = line[0], hi = lo;
  auto close = [&](std::uint32_t end) {
    if (end - start >= min_length) std::fill(marks + start, marks + end, std::uint8_t{1});
  };
  for (std::uint32_t i = 1; i < length;) {
    if (i + kChunk <= length) {
      const std::uint8_t* const chunk = line + i;
      std::uint8_t clo = 255, chi = 0;
      for (std::size_t k = 0; k < kChunk; ++k) {
        clo = std::min(clo, chunk[k]);
        chi = std::max(chi, chunk[k]);
      }
      if (std::max<int>(hi, chi) - std::min<int>(lo, clo) <= kFlatTolerance) {
        lo = std::min<int>(lo, clo);
        hi = std::max<int>(hi, chi);
        i += kChunk;
        continue;
      }
    }
    // A chunk with an edge in it: pixel by pixel.
    for (const std::uint32_t end = std::min(length, i + kChunk); i < end; ++i) {
      const int v = line[i];
      const int nlo = std::min(lo, v), nhi = std::max(hi, v);
      if (nhi - nlo > kFlatTolerance) {
        close(i);
        start = i;
        lo = hi = v;
      } else {
        lo = nlo;
        hi = nhi;
      }
    }
  }
  close(length);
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

// One pixel further, 255 (none within reach) staying 255.
std::uint8_t step(std::uint8_t distance) {
  return static_cast<std::uint8_t>(std::min(distance + 1, 255));
}

}  // namespace

namespace {

// What a pixel's flags say once the planes are made.
constexpr std::uint8_t kFlat = 1;           // flat ground, across or down
constexpr std::uint8_t kGroundDown = 2;     // flat ground that may stand above or below text
constexpr std::uint8_t kGroundAcross = 4;   // flat ground that may stand left or right of text
constexpr std::uint8_t kInLongRunDown = 8;  // in a run down long enough to be flat
constexpr std::uint8_t kRunDownEnds = 16;   // the last pixel of its run down
constexpr std::uint8_t kRunsDown = kInLongRunDown | kRunDownEnds;

// The work goes out in bands of rows and strips of columns; a strip is a whole number of cache
// lines wide so that no two jobs write into one line.
constexpr std::uint32_t kBandRows = 32;
constexpr std::uint32_t kStripColumns = 128;

// The planes of one evening-out, width * height bytes each.
struct Planes {
  const std::uint8_t* shade;
  std::uint8_t* flags;
  std::uint8_t* up_shade;  // the nearest flat shade above each pixel, and how far
  std::uint8_t* up_distance;
  std::uint8_t* down_shade;  // and below
  std::uint8_t* down_distance;
  std::uint8_t* out;
  std::uint32_t width;
  std::uint32_t height;

  // Runs longer than any stroke of text (the widest bar of a big bold total stays text) and
  // shorter than a narrow column of a selected row between grid lines, whatever the screen size.
  std::uint32_t min_across() const { return 28; }
  std::uint32_t min_down() const { return std::max<std::uint32_t>(40, height / 16); }
};

std::uint8_t apart(std::uint8_t a, std::uint8_t b) {
  return std::max(a, b) - std::min(a, b) > kFlatTolerance;
}

// Jobs for the rows [from, to) in bands.
void run_bands(const RunJobs& run, std::uint32_t from, std::uint32_t to,
               const std::function<void(std::uint32_t, std::uint32_t)>& rows) {
  if (to <= from) return;
  run((to - from + kBandRows - 1) / kBandRows, [&](std::size_t band) {
    const std::uint32_t top = from + static_cast<std::uint32_t>(band) * kBandRows;
    rows(top, std::min(to, top + kBandRows));
  });
}

// Row y of the result, once the flags and the nearest shades above and below are made; `left`
// and `right` hold a row's width each.
void even_out_row(const Planes& p, std::uint32_t y, Nearest* left, Nearest* right) {
  const std::uint32_t width = p.width;
  const std::size_t base = std::size_t{y} * width;
  const std::uint8_t* const flags = p.flags + base;
  const std::uint8_t* const shade = p.shade + base;
  std::uint8_t* const evened = p.out + base;
  std::fill(evened, evened + width, std::uint8_t{255});
  // Rows of nothing but flat ground need no background.
  if (std::all_of(flags, flags + width, [](std::uint8_t f) { return (f & kFlat) != 0; })) return;
  Nearest near;
  for (std::uint32_t x = 0; x < width; ++x) {
    near =
        flags[x] & kGroundAcross ? Nearest{shade[x], 0} : Nearest{near.shade, step(near.distance)};
    left[x] = near;
  }
  near = Nearest{};
  for (std::uint32_t x = width; x-- > 0;) {
    near =
        flags[x] & kGroundAcross ? Nearest{shade[x], 0} : Nearest{near.shade, step(near.distance)};
    right[x] = near;
  }
  for (std::uint32_t x = 0; x < width; ++x) {
    if (flags[x] & kFlat) continue;
    const std::size_t i = base + x;
    std::array<Nearest, 4> seen{Nearest{p.up_shade[i], p.up_distance[i]},
                                Nearest{p.down_shade[i], p.down_distance[i]}, left[x], right[x]};
    for (Nearest& n : seen)
      if (n.distance > kMaxReach) n.distance = 255;
    const int background = vote_background(seen);
    if (background < 0) continue;
    const int ink = std::abs(int{shade[x]} - background) * 2;
    evened[x] = static_cast<std::uint8_t>(255 - std::min(ink, 255));
  }
}

// The nearest flat shades of the `n` pixels of a row, carried on from the row next to it
// (`from_shade` null at the picture's edge: none yet, shade 0 and distance 255, but on flat
// ground). Whether any of them changed.
bool carry_nearest(const std::uint8_t* __restrict shade, const std::uint8_t* __restrict flags,
                   const std::uint8_t* from_shade, const std::uint8_t* from_distance,
                   std::uint8_t* __restrict to_shade, std::uint8_t* __restrict to_distance,
                   std::size_t n) {
  std::uint8_t changed = 0;
  if (from_shade == nullptr) {
    for (std::size_t k = 0; k < n; ++k) {
      const bool ground = flags[k] & kGroundDown;
      const std::uint8_t s = ground ? shade[k] : 0, d = ground ? 0 : 255;
      changed |= (to_shade[k] ^ s) | (to_distance[k] ^ d);
      to_shade[k] = s;
      to_distance[k] = d;
    }
    return changed != 0;
  }
  for (std::size_t k = 0; k < n; ++k) {
    // Chosen by a mask, without branches, so that the loop goes a vector at a time.
    const auto ground = static_cast<std::uint8_t>(-((flags[k] >> 1) & 1));
    const auto s = static_cast<std::uint8_t>((shade[k] & ground) | (from_shade[k] & ~ground));
    const auto d = static_cast<std::uint8_t>(step(from_distance[k]) & ~ground);
    changed |= (to_shade[k] ^ s) | (to_distance[k] ^ d);
    to_shade[k] = s;
    to_distance[k] = d;
  }
  return changed != 0;
}

// The whole picture.
void even_out_whole(const Planes& p, const RunJobs& run) {
  const std::uint32_t width = p.width, height = p.height;
  const std::size_t strips = (width + kStripColumns - 1) / kStripColumns;
  const std::uint32_t min_across = p.min_across(), min_down = p.min_down();
  // The working planes are written whole by the jobs, not filled beforehand: their pages are
  // first touched side by side instead of on the calling thread.
  run_bands(run, 0, height, [&](std::uint32_t top, std::uint32_t bottom) {
    for (std::uint32_t y = top; y < bottom; ++y) {
      const std::uint8_t* const row = p.shade + std::size_t{y} * width;
      std::uint8_t* const mark = p.flags + std::size_t{y} * width;
      std::fill(mark, mark + width, std::uint8_t{0});
      mark_long_runs(row, width, min_across, mark);
    }
  });

  // Each strip of columns on its own: the runs down its columns, which of its flat pixels may
  // stand as background, and the nearest flat shade above and below each of its pixels. (Plain
  // pointers: stores through bytes could change anything, vectors would be looked up again.)
  const std::uint8_t* const shade = p.shade;
  std::uint8_t* const flags = p.flags;
  run(strips, [=](std::size_t strip) {
    const auto x0 = static_cast<std::uint32_t>(strip) * kStripColumns;
    const std::uint32_t x1 = std::min(width, x0 + kStripColumns);
    const std::uint32_t n = x1 - x0;
    const std::size_t stride = width;
    const std::uint8_t* const g = shade + x0;  // the strip's first column
    std::uint8_t* const f = flags + x0;
    // Runs down the columns, all the strip's columns at once row by row (memory order). Each
    // run's last pixel is marked, and whether the run is long; the run's other pixels learn it
    // on the way back up.
    std::array<std::uint32_t, kStripColumns> start{};
    std::array<std::uint8_t, kStripColumns> lo{}, hi{};
    std::copy_n(g, n, lo.begin());
    hi = lo;
    auto close_run = [&](std::uint32_t k, std::uint32_t end) {
      f[(end - 1) * stride + k] |= end - start[k] >= min_down ? kRunsDown : kRunDownEnds;
    };
    std::array<std::uint8_t, kStripColumns> breaks{};
    for (std::uint32_t y = 1; y < height; ++y) {
      const std::uint8_t* const row = g + y * stride;
      // All columns at once without branches; the few runs that end are closed after.
      std::uint8_t any = 0;
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t v = row[k];
        const std::uint8_t nlo = std::min(lo[k], v), nhi = std::max(hi[k], v);
        const std::uint8_t ends = nhi - nlo > kFlatTolerance;
        lo[k] = ends ? v : nlo;
        hi[k] = ends ? v : nhi;
        breaks[k] = ends;
        any |= ends;
      }
      if (!any) continue;
      for (std::uint32_t k = 0; k < n; ++k) {
        if (!breaks[k]) continue;
        close_run(k, y);
        start[k] = y;
      }
    }
    for (std::uint32_t k = 0; k < n; ++k) close_run(k, height);

    // Up again: long runs down are flat. Thin lines (grid lines, borders: at most three pixels
    // across) are flat but are nobody's background: a cell between grid lines takes the shade
    // of the cell, not of its lines. And the nearest flat shade below each pixel. Row by row,
    // each step over the strip's columns without branches.
    std::array<std::uint8_t, kStripColumns> in_long{}, flat_here{}, thin_across{}, thin_down{};
    // Columns whose neighbours two to the left and right lie inside the picture.
    const std::uint32_t k_from = x0 >= 2 ? 0 : 2 - x0;
    const std::uint32_t k_to = x0 + 2 < width ? std::min(n, width - 2 - x0) : 0;
    for (std::uint32_t y = height; y-- > 0;) {
      const std::uint8_t* const gy = g + y * stride;
      std::uint8_t* __restrict const fy = f + y * stride;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t mark = fy[k];
        in_long[k] = mark & kRunDownEnds ? (mark & kInLongRunDown ? 1 : 0) : in_long[k];
        flat_here[k] = (mark & 1) | in_long[k];
      }
      if (y >= 2 && y + 2 < height) {
        const std::uint8_t* const above2 = gy - 2 * stride;
        const std::uint8_t* const below2 = gy + 2 * stride;
        for (std::size_t k = 0; k < n; ++k)
          thin_across[k] = apart(gy[k], above2[k]) & apart(gy[k], below2[k]);
      } else {
        thin_across.fill(0);
      }
      thin_down.fill(0);
      for (std::uint32_t k = k_from; k < k_to; ++k)
        thin_down[k] = apart(gy[k], gy[std::ptrdiff_t{k} - 2]) & apart(gy[k], gy[k + 2]);
      for (std::size_t k = 0; k < n; ++k) {
        const auto kind =
            static_cast<std::uint8_t>(kFlat | (thin_across[k] ^ 1) << 1 | (thin_down[k] ^ 1) << 2);
        fy[k] = static_cast<std::uint8_t>((flat_here[k] ? kind : 0) | (fy[k] & kRunDownEnds) |
                                          in_long[k] << 3);
      }
      const std::size_t at = x0 + y * stride;
      const bool last = y + 1 == height;
      carry_nearest(gy, fy, last ? nullptr : p.down_shade + at + stride,
                    last ? nullptr : p.down_distance + at + stride, p.down_shade + at,
                    p.down_distance + at, n);
    }
    // The nearest flat shade above each pixel.
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::size_t at = x0 + y * stride;
      carry_nearest(g + y * stride, f + y * stride, y == 0 ? nullptr : p.up_shade + at - stride,
                    y == 0 ? nullptr : p.up_distance + at - stride, p.up_shade + at,
                    p.up_distance + at, n);
    }
  });

  // Nearest flat shade left and right of each pixel, and the background they all vote for.
  run_bands(run, 0, height, [&](std::uint32_t top, std::uint32_t bottom) {
    std::vector<Nearest> left(width), right(width);
    for (std::uint32_t y = top; y < bottom; ++y) even_out_row(p, y, left.data(), right.data());
  });
}

// Rows a frame changed against the last one: [first, last].
struct ChangedRows {
  std::uint32_t first, last;
};

// The runs down the `n` columns from x0 worked out again, row by row over all of them at once
// (memory order): each column whose shades changed (`before` holds the last frame's) from the
// start of the run the row above its first changed row lies in, until a run starts below its
// last changed row where one started before (from there on the runs are the old ones). Rows
// whose marks changed are marked in `redone`.
void redo_runs_down(const Planes& p, const std::uint8_t* before, std::uint32_t x0, std::uint32_t n,
                    std::span<const ChangedRows> bands, std::uint8_t* redone) {
  // A pixel's old marks are kept above its flags until its new ones are all known.
  constexpr int kOld = 2;
  constexpr std::uint8_t kOldRuns = kRunsDown << kOld, kOldRunEnds = kRunDownEnds << kOld;
  constexpr std::uint8_t kKept = kFlat | kGroundDown | kGroundAcross;
  const std::size_t stride = p.width;
  const std::uint8_t* const g = p.shade + x0;
  std::uint8_t* const f = p.flags + x0;
  const std::uint32_t min_down = p.min_down(), height = p.height;
  // The first and last changed row of each column; a column whose shades are all as before
  // keeps its runs (none: from past to).
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::array<std::uint32_t, kStripColumns> from{}, to{};
  std::fill_n(from.begin(), n, kNone);
  std::fill_n(to.begin(), n, 0);
  for (const ChangedRows& band : bands)
    for (std::uint32_t y = band.first; y <= band.last; ++y) {
      const std::uint8_t* const now = g + y * stride;
      const std::uint8_t* const was = before + x0 + y * stride;
      for (std::uint32_t k = 0; k < n; ++k) {
        const bool differs = now[k] != was[k];
        from[k] = differs ? std::min(from[k], y) : from[k];
        to[k] = differs ? y + 1 : to[k];
      }
    }
  // Each column's runs are its own: they meet the old ones again below its own last change.
  std::array<std::uint32_t, kStripColumns> last{};
  std::uint32_t scanning = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (from[k] == kNone) continue;
    last[k] = to[k] - 1;
    to[k] = height;
    ++scanning;
  }
  if (scanning == 0) return;
  // The row above a column's first change may run on into it now: from the start of its run.
  std::uint32_t top = kNone;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (from[k] == kNone) continue;
    std::uint32_t y = from[k] > 0 ? from[k] - 1 : 0;
    while (y > 0 && !(f[(y - 1) * stride + k] & kRunDownEnds)) --y;
    from[k] = y;
    top = std::min(top, y);
  }

  // Down: runs end where they break, each run's last pixel marked with whether it is long. All
  // columns at once without branches; the few that start, end or meet the old runs are seen to
  // after.
  auto stash = [](std::uint8_t mark) {
    return static_cast<std::uint8_t>((mark & kKept) | (mark & kRunsDown) << kOld);
  };
  std::array<std::uint32_t, kStripColumns> start{};
  std::array<std::uint8_t, kStripColumns> lo{}, hi{}, begins{}, breaks{};
  std::uint32_t bottom = top;
  for (std::uint32_t y = top; y < height && scanning > 0; ++y) {
    const std::uint8_t* const gy = g + y * stride;
    std::uint8_t* const fy = f + y * stride;
    std::uint8_t any = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint8_t in = std::uint8_t{y >= from[k]} & std::uint8_t{y < to[k]};
      const std::uint8_t begin = y == from[k];
      const std::uint8_t v = gy[k];
      const std::uint8_t nlo = std::min(lo[k], v), nhi = std::max(hi[k], v);
      const std::uint8_t ends = in & (begin ^ 1) & (nhi - nlo > kFlatTolerance);
      const bool anew = ends | begin;
      lo[k] = anew ? v : nlo;
      hi[k] = anew ? v : nhi;
      begins[k] = begin;
      breaks[k] = ends;
      fy[k] = in ? stash(fy[k]) : fy[k];
      any |= ends | begin;
    }
    bottom = y + 1;
    if (!any) continue;
    for (std::uint32_t k = 0; k < n; ++k) {
      if (begins[k]) start[k] = y;
      if (!breaks[k]) continue;
      std::uint8_t& end = f[(y - 1) * stride + k];
      end |= y - start[k] >= min_down ? kRunsDown : kRunDownEnds;
      if (y > last[k] && (end & kOldRunEnds)) {  // met the old runs again: row y is theirs
        to[k] = y;
        --scanning;
        fy[k] = static_cast<std::uint8_t>((fy[k] & kKept) | (fy[k] & kOldRuns) >> kOld);
        continue;
      }
      start[k] = y;
    }
  }
  for (std::uint32_t k = 0; k < n; ++k)
    if (from[k] != kNone && to[k] == height)
      f[(height - 1) * stride + k] |= height - start[k] >= min_down ? kRunsDown : kRunDownEnds;

  // Up: every pixel of a run learns whether it is long.
  std::array<std::uint8_t, kStripColumns> in_long{};
  for (std::uint32_t y = bottom; y-- > top;) {
    std::uint8_t* const fy = f + y * stride;
    std::uint8_t changed = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint8_t in = std::uint8_t{y >= from[k]} & std::uint8_t{y < to[k]};
      const std::uint8_t mark = fy[k];
      in_long[k] = mark & kRunDownEnds ? mark & kInLongRunDown : in_long[k];
      const auto now = static_cast<std::uint8_t>((mark & (kKept | kRunDownEnds)) | in_long[k]);
      changed |= in & ((now & kRunsDown) != (mark & kOldRuns) >> kOld);
      fy[k] = in ? now : mark;
    }
    redone[y] |= changed;
  }
}

// The flags of row y made again from its shades and its runs down; `across` and `thin` hold a
// row's width each. Each step over the whole row without branches.
void redo_flags_row(const Planes& p, std::uint32_t y, std::uint8_t* __restrict across,
                    std::uint8_t* __restrict thin) {
  const std::uint32_t width = p.width;
  const std::uint8_t* const g = p.shade + std::size_t{y} * width;
  std::uint8_t* __restrict const f = p.flags + std::size_t{y} * width;
  std::fill(across, across + width, std::uint8_t{0});
  mark_long_runs(g, width, p.min_across(), across);
  // Bit 1: a thin line across (the rows two above and below differ), bit 2: down.
  std::fill(thin, thin + width, std::uint8_t{0});
  if (y >= 2 && y + 2 < p.height) {
    const std::uint8_t* const above2 = g - 2 * std::size_t{width};
    const std::uint8_t* const below2 = g + 2 * std::size_t{width};
    for (std::uint32_t x = 0; x < width; ++x)
      thin[x] = apart(g[x], above2[x]) & apart(g[x], below2[x]);
  }
  for (std::uint32_t x = 2; x + 2 < width; ++x)
    thin[x] |= static_cast<std::uint8_t>((apart(g[x], g[x - 2]) & apart(g[x], g[x + 2])) << 1);
  for (std::uint32_t x = 0; x < width; ++x) {
    const auto kind =
        static_cast<std::uint8_t>(kFlat | ((thin[x] & 1) ^ 1) << 1 | ((thin[x] >> 1) ^ 1) << 2);
    const bool flat = (across[x] | (f[x] & kInLongRunDown)) != 0;
    f[x] = static_cast<std::uint8_t>((flat ? kind : 0) | (f[x] & kRunsDown));
  }
}

// Jobs for the listed rows, a band's worth each.
void run_rows(const RunJobs& run, const std::vector<std::uint32_t>& rows,
              const std::function<void(std::span<const std::uint32_t>)>& job) {
  run((rows.size() + kBandRows - 1) / kBandRows, [&](std::size_t band) {
    const std::size_t from = band * kBandRows;
    job(std::span(rows).subspan(from, std::min<std::size_t>(kBandRows, rows.size() - from)));
  });
}

// The marked rows.
std::vector<std::uint32_t> marked_rows(const std::vector<std::uint8_t>& marks) {
  std::vector<std::uint32_t> rows;
  for (std::uint32_t y = 0; y < marks.size(); ++y)
    if (marks[y]) rows.push_back(y);
  return rows;
}

// The planes of the last frame (whose shades `before` holds) brought up to this one, which
// differs from it in the `bands` of rows only: what those rows can reach is worked out again,
// nothing else.
void even_out_changed(const Planes& p, const std::uint8_t* before,
                      std::span<const ChangedRows> bands, const RunJobs& run) {
  const std::uint32_t width = p.width, height = p.height;
  const std::size_t strips = (width + kStripColumns - 1) / kStripColumns;
  // Flags change where the runs down change, from the run a changed row lies in down to where
  // the runs meet the old ones again, and two rows around a changed row (thin lines are told
  // by the rows two above and below).
  std::vector<std::vector<std::uint8_t>> marks(strips, std::vector<std::uint8_t>(height, 0));
  run(strips, [&](std::size_t strip) {
    const auto x0 = static_cast<std::uint32_t>(strip) * kStripColumns;
    const std::uint32_t x1 = std::min(width, x0 + kStripColumns);
    redo_runs_down(p, before, x0, x1 - x0, bands, marks[strip].data());
  });
  std::vector<std::uint8_t> redo(height, 0);
  for (const ChangedRows& band : bands)
    std::fill(redo.begin() + (band.first >= 2 ? band.first - 2 : 0),
              redo.begin() + std::min(height, band.last + 3), std::uint8_t{1});
  for (const auto& strip : marks)
    for (std::uint32_t y = 0; y < height; ++y) redo[y] |= strip[y];
  const std::vector<std::uint32_t> redo_rows = marked_rows(redo);
  run_rows(run, redo_rows, [&](std::span<const std::uint32_t> rows) {
    std::vector<std::uint8_t> across(width), thin(width);
    for (const std::uint32_t y : rows) redo_flags_row(p, y, across.data(), thin.data());
  });

  // The nearest flat shades above, down from the first row whose flags changed and on while
  // they come out otherwise than before; and below, from the last row up.
  run(strips, [&](std::size_t strip) {
    const std::uint32_t x0 = static_cast<std::uint32_t>(strip) * kStripColumns;
    const std::uint32_t n = std::min(width, x0 + kStripColumns) - x0;
    const std::size_t stride = width;
    std::uint8_t* const changed = marks[strip].data();
    std::fill(changed, changed + height, std::uint8_t{0});
    for (std::size_t next = 0; next < redo_rows.size();) {
      for (std::uint32_t y = redo_rows[next]; y < height; ++y) {
        const std::size_t at = x0 + y * stride;
        const bool differs = carry_nearest(
            p.shade + at, p.flags + at, y == 0 ? nullptr : p.up_shade + at - stride,
            y == 0 ? nullptr : p.up_distance + at - stride, p.up_shade + at, p.up_distance + at, n);
        changed[y] |= differs;
        while (next < redo_rows.size() && redo_rows[next] <= y) ++next;
        if (!differs) break;
      }
    }
    for (std::size_t next = redo_rows.size(); next > 0;) {
      for (std::uint32_t y = redo_rows[next - 1] + 1; y-- > 0;) {
        const std::size_t at = x0 + y * stride;
        const bool last = y + 1 == height;
        const bool differs =
            carry_nearest(p.shade + at, p.flags + at, last ? nullptr : p.down_shade + at + stride,
                          last ? nullptr : p.down_distance + at + stride, p.down_shade + at,
                          p.down_distance + at, n);
        changed[y] |= differs;
        while (next > 0 && redo_rows[next - 1] >= y) --next;
        if (!differs) break;
      }
    }
  });
  for (const auto& strip : marks)
    for (std::uint32_t y = 0; y < height; ++y) redo[y] |= strip[y];
  run_rows(run, marked_rows(redo), [&](std::span<const std::uint32_t> rows) {
    std::vector<Nearest> left(width), right(width);
    for (const std::uint32_t y : rows) even_out_row(p, y, left.data(), right.data());
  });
}

}  // namespace

GreyPicture even_out_text(std::span<const std::uint8_t> grey, std::uint32_t width,
                          std::uint32_t height) {
  return even_out_text(grey, width, height, [](std::size_t count, const PictureJob& job) {
    for (std::size_t i = 0; i < count; ++i) job(i);
  });
}

GreyPicture even_out_text(std::span<const std::uint8_t> grey, std::uint32_t width,
                          std::uint32_t height, const RunJobs& run) {
  GreyPicture out;
  out.width = width;
  out.height = height;
  const std::size_t count = std::size_t{width} * height;
  if (count == 0 || grey.size() < count) {
    out.pixels.assign(count, 255);
    return out;
  }
  out.pixels.resize(count);
  const auto flags = std::make_unique_for_overwrite<std::uint8_t[]>(count);
  const auto nearest = std::make_unique_for_overwrite<std::uint8_t[]>(4 * count);
  even_out_whole(
      {grey.data(), flags.get(), nearest.get(), nearest.get() + count, nearest.get() + 2 * count,
       nearest.get() + 3 * count, out.pixels.data(), width, height},
      run);
  return out;
}

std::span<std::uint8_t> TextEvener::next_frame(std::uint32_t width, std::uint32_t height) {
  const std::size_t count = std::size_t{width} * height;
  if (next_size_ != count) {
    next_ = std::make_unique_for_overwrite<std::uint8_t[]>(count);
    next_size_ = count;
  }
  next_width_ = width;
  next_height_ = height;
  return {next_.get(), count};
}

const GreyPicture& TextEvener::even_out(std::span<const std::uint8_t> grey, std::uint32_t width,
                                        std::uint32_t height, const RunJobs& run) {
  const std::size_t count = std::size_t{width} * height;
  if (grey.size() < count) {
    kept_ = false;
    text_.width = width;
    text_.height = height;
    text_.pixels.assign(count, 255);
    return text_;
  }
  const std::span<std::uint8_t> room = next_frame(width, height);
  std::copy_n(grey.data(), count, room.data());
  return even_out(run);
}

const GreyPicture& TextEvener::even_out(const RunJobs& run) {
  const std::uint32_t width = next_width_, height = next_height_;
  const std::size_t count = std::size_t{width} * height;
  // The frame just written becomes the last one, the last one room for the next.
  std::swap(next_, last_);
  std::swap(next_size_, last_size_);
  const std::uint8_t* const before = next_.get();
  const bool same_size = kept_ && text_.width == width && text_.height == height;
  if (!same_size) {
    kept_ = false;
    text_.width = width;
    text_.height = height;
    text_.pixels.resize(count);
    if (count == 0) return text_;
    if (planes_size_ != count) {
      flags_ = std::make_unique_for_overwrite<std::uint8_t[]>(count);
      nearest_ = std::make_unique_for_overwrite<std::uint8_t[]>(4 * count);
      planes_size_ = count;
    }
  }
  const Planes planes{last_.get(),
                      flags_.get(),
                      nearest_.get(),
                      nearest_.get() + count,
                      nearest_.get() + 2 * count,
                      nearest_.get() + 3 * count,
                      text_.pixels.data(),
                      width,
                      height};
  // The bands of rows that differ from the last frame's.
  std::vector<ChangedRows> bands;
  std::uint32_t changed_rows = 0;
  if (same_size) {
    const std::uint8_t* const now = last_.get();
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::size_t at = std::size_t{y} * width;
      if (std::memcmp(now + at, before + at, width) == 0) continue;
      ++changed_rows;
      if (!bands.empty() && bands.back().last + 1 == y) {
        bands.back().last = y;
      } else {
        bands.push_back({y, y});
      }
    }
    if (bands.empty()) return text_;  // the same frame again
  }
  // A frame changed over much of its height (a scrolled or another screen) is made whole.
  if (same_size && changed_rows * 2 <= height) {
    even_out_changed(planes, before, bands, run);
  } else {
    even_out_whole(planes, run);
  }
  kept_ = true;
  return text_;
}

namespace {

struct Box {
  std::uint32_t x0, y0, x1, y1;  // half-open
};

struct Cutter {
  const GreyPicture& text;
  std::uint32_t gap = 8;   // column gap that separates cells
  std::uint32_t line = 0;  // the usual height of a line of text, once measured
  std::vector<TextCell> cells = {};

  // Whether each whole row holds ink, worked out on the first whole-width question: the whole
  // picture is cut into strips more than once.
  mutable std::vector<std::uint8_t> whole_rows_inked = {};

  bool ink(std::uint32_t x, std::uint32_t y) const {
    return text.pixels[std::size_t{y} * text.width + x] < kInkBelow;
  }

  // Whether row y holds ink in columns [x0, x1): a chunk of pixels at a time, without branches
  // inside a chunk.
  bool row_has_ink(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) const {
    constexpr std::uint32_t kChunk = 32;
    const std::uint8_t* const row = text.pixels.data() + std::size_t{y} * text.width;
    std::uint32_t x = x0;
    for (; x + kChunk <= x1; x += kChunk) {
      const std::uint8_t* const chunk = row + x;
      std::uint8_t darkest = 255;
      for (std::size_t k = 0; k < kChunk; ++k) darkest = std::min(darkest, chunk[k]);
      if (darkest < kInkBelow) return true;
    }
    for (; x < x1; ++x)
      if (row[x] < kInkBelow) return true;
    return false;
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
    const bool whole_width = b.x0 == 0 && b.x1 == text.width;
    if (whole_width && whole_rows_inked.empty()) {
      whole_rows_inked.resize(text.height);
      for (std::uint32_t y = 0; y < text.height; ++y)
        whole_rows_inked[y] = row_has_ink(y, 0, text.width);
    }
    for (std::uint32_t y = b.y0; y <= b.y1; ++y) {
      const bool has =
          y < b.y1 && (whole_width ? whole_rows_inked[y] != 0 : row_has_ink(y, b.x0, b.x1));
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
    // The darkest pixel of each of the box's columns, row by row in memory order.
    std::vector<std::uint8_t> darkest(b.x1 - b.x0, 255);
    for (std::uint32_t y = b.y0; y < b.y1; ++y) {
      const std::uint8_t* const row = text.pixels.data() + std::size_t{y} * text.width + b.x0;
      for (std::size_t k = 0; k < darkest.size(); ++k) darkest[k] = std::min(darkest[k], row[k]);
    }
    std::uint32_t start = 0, last = 0;
    bool in = false;
    for (std::uint32_t x = b.x0; x < b.x1; ++x) {
      if (darkest[x - b.x0] >= kInkBelow) continue;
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
        const std::uint32_t strip_height = bottom - top;
        const std::uint32_t line_height =
            std::max(h, line == 0 ? strip_height : std::min(strip_height, line));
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

namespace {

// A long line of text parted at the word gap nearest its middle, again and again until each
// piece is at most `longest` times as wide as it is high: the pieces are read side by side
// instead of one after another and make one line again. Pieces keep the line's rows, so each is
// read at the line's scale. Only a line of three words or more is parted, at a gap as wide as
// its widest (in a monospaced face a gap beside a narrow letter can be as wide as a space in
// another face, never as wide as the spaces of its own line), and never into a piece shorter
// than half the longest (a unit alone, "g", reads worse than in its line).
void split_long(const GreyPicture& text, TextCell cell, std::uint32_t longest,
                std::vector<TextCell>& out) {
  if (cell.several_lines || !cell.own_pixels.empty() || cell.width <= longest * cell.height) {
    out.push_back(std::move(cell));
    return;
  }
  std::vector<bool> inked(cell.width, false);
  for (std::uint32_t y = cell.y; y < cell.y + cell.height; ++y) {
    const std::uint8_t* row = text.pixels.data() + std::size_t{y} * text.width + cell.x;
    for (std::uint32_t x = 0; x < cell.width; ++x)
      if (row[x] < kInkBelow) inked[x] = true;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;
  for (std::uint32_t x = 1; x < cell.width;) {
    if (inked[x]) {
      ++x;
      continue;
    }
    const std::uint32_t from = x;
    while (x < cell.width && !inked[x]) ++x;
    if (x < cell.width) gaps.emplace_back(from, x);
  }
  std::vector<std::uint32_t> widths;
  for (const auto& [from, to] : gaps) widths.push_back(to - from);
  if (widths.size() < 3) {
    out.push_back(std::move(cell));
    return;
  }
  const std::uint32_t widest = *std::max_element(widths.begin(), widths.end());
  std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
  const std::uint32_t word_gap =
      std::max({3u, (widest * 4 + 4) / 5, (widths[widths.size() / 2] * 5 + 1) / 2,
                (cell.height * 3 + 9) / 10});
  const std::uint32_t shortest = longest * cell.height / 2;
  const std::uint32_t middle = cell.width / 2;
  std::size_t words = 1;
  std::uint32_t best_from = 0, best_to = 0, best_distance = UINT32_MAX;
  for (const auto& [from, to] : gaps) {
    if (to - from < word_gap) continue;
    ++words;
    if (from < shortest || cell.width - to < shortest) continue;
    const std::uint32_t centre = (from + to) / 2;
    const std::uint32_t distance = centre > middle ? centre - middle : middle - centre;
    if (distance < best_distance) {
      best_distance = distance;
      best_from = from;
      best_to = to;
    }
  }
  if (words < 3 || best_distance == UINT32_MAX) {
    out.push_back(std::move(cell));
    return;
  }
  TextCell left = cell, right = cell;
  left.width = best_from;
  right.x = cell.x + best_to;
  right.width = cell.width - best_to;
  split_long(text, std::move(left), longest, out);
  split_long(text, std::move(right), longest, out);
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
      split_long(text, std::move(cell), kLongestCell, cells);
      continue;
    }
    for (TextCell& one : split_lines(text, cell, usual)) cells.push_back(std::move(one));
  }
  return cells;
}

}  // namespace mercavo
