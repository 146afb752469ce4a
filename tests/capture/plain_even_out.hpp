#pragma once
// The text evening-out as one thread computes it in plain passes over the whole picture, kept
// as the reference that the evening-out in bands and strips must match pixel for pixel.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/bgra_image.hpp"
#include "capture/recognizer_pool.hpp"
#include "capture/text_cells.hpp"

namespace mercavo::test {
namespace plain {

// Shades within this distance of a run's lightest and darkest pixel belong to the run.
inline constexpr int kFlatTolerance = 10;
// How far a pixel looks for flat ground in each direction.
inline constexpr std::uint32_t kMaxReach = 250;

// Marks runs of one shade at least `min_length` long. `at(i)` gives the i-th pixel of the line.
template <typename At, typename Mark>
inline void mark_long_runs(std::uint32_t length, std::uint32_t min_length, At at, Mark mark) {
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
inline int vote_background(const std::array<Nearest, 4>& seen) {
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

inline std::uint8_t step(std::uint8_t distance) {
  return distance >= 254 ? 255 : static_cast<std::uint8_t>(distance + 1);
}

inline GreyPicture even_out_text(std::span<const std::uint8_t> grey, std::uint32_t width,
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

}  // namespace plain

// The first pixel where two evened-out pictures differ, as text; empty when they are the same.
inline std::string first_difference(const GreyPicture& got, const GreyPicture& want) {
  if (got.width != want.width || got.height != want.height ||
      got.pixels.size() != want.pixels.size())
    return "the sizes differ";
  for (std::size_t i = 0; i < want.pixels.size(); ++i)
    if (got.pixels[i] != want.pixels[i])
      return "pixel (" + std::to_string(i % want.width) + ", " + std::to_string(i / want.width) +
             "): " + std::to_string(got.pixels[i]) + " instead of " +
             std::to_string(want.pixels[i]);
  return {};
}

// The sanitizers look for memory and thread faults, which fewer pictures show as well: the
// comparisons give them fewer cases and the pool alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Lightness as the screen recogniser takes it from a captured frame.
inline std::vector<std::uint8_t> lightness(const BgraImage& picture) {
  std::vector<std::uint8_t> grey(std::size_t{picture.width} * picture.height);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = picture.pixels.data() + i * 4;
    grey[i] = static_cast<std::uint8_t>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
  }
  return grey;
}

// The jobs run on a pool, several threads at once.
inline RecognizerPool& comparison_pool() {
  static RecognizerPool pool(3);
  return pool;
}
inline const RunJobs kOnPool = [](std::size_t count, const PictureJob& job) {
  comparison_pool().run(count, job);
};

}  // namespace mercavo::test
