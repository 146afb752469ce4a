/*
 * Rebuilds text lines from positioned EMF pieces. A line pitch taken from the distinct y values
 * sets how close two y values must be to share a row. A character width estimated from
 * neighbouring pieces decides how many spaces a horizontal gap becomes.
 */
#include "emf/emf_lines.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>

#include "base/text.hpp"

namespace mercavo {
namespace {

// The smallest distance of at least 3 between neighbouring distinct y values; 30 without one.
std::int64_t line_pitch(const std::vector<EmfText>& pieces) {
  std::vector<std::int64_t> ys;
  ys.reserve(pieces.size());
  for (const auto& p : pieces) ys.push_back(p.y);
  std::ranges::sort(ys);
  const auto last = std::ranges::unique(ys);
  ys.erase(last.begin(), last.end());
  // Differences under 3 are skipped: y values 100, 101, 130 and 160 give a pitch of 29.
  std::int64_t pitch = -1;
  for (std::size_t i = 1; i < ys.size(); ++i) {
    const std::int64_t d = ys[i] - ys[i - 1];
    if (d >= 3 && (pitch < 0 || d < pitch)) pitch = d;
  }
  return pitch < 0 ? 30 : pitch;
}

float char_count(const std::string& text) {
  return static_cast<float>(count_code_points(text));
}

}  // namespace

std::vector<std::string> assemble_emf_lines(const std::vector<EmfText>& pieces) {
  if (pieces.empty()) return {};
  const std::int64_t pitch = line_pitch(pieces);
  // A pitch of 30 gives a tolerance of 10; the floor of 2 applies to pitches under 6.
  const std::int64_t tolerance = std::max<std::int64_t>(pitch / 3, 2);

  std::vector<const EmfText*> sorted;
  sorted.reserve(pieces.size());
  for (const auto& p : pieces) sorted.push_back(&p);
  std::ranges::stable_sort(sorted, [](const EmfText* a, const EmfText* b) {
    return a->y != b->y ? a->y < b->y : a->x < b->x;
  });

  std::vector<std::vector<const EmfText*>> rows;
  for (const EmfText* p : sorted) {
    if (!rows.empty() &&
        std::llabs(std::int64_t{p->y} - std::int64_t{rows.back().front()->y}) <= tolerance) {
      rows.back().push_back(p);
    } else {
      rows.push_back({p});
    }
  }
  for (auto& row : rows) {
    std::ranges::stable_sort(row, [](const EmfText* a, const EmfText* b) { return a->x < b->x; });
  }

  // Character width: the lower quartile of the advances per character between neighbours.
  std::vector<float> advances;
  for (const auto& row : rows) {
    for (std::size_t i = 1; i < row.size(); ++i) {
      const float chars = std::max(1.0f, char_count(row[i - 1]->text));
      // The advance runs from the previous piece's start and is divided by its length in code
      // points: "TOTAL" at x 0 and "12.50" at x 120 give 24.
      const float advance =
          static_cast<float>(std::int64_t{row[i]->x} - std::int64_t{row[i - 1]->x}) / chars;
      if (advance > 0.0f) advances.push_back(advance);
    }
  }
  // With no neighbouring pieces in any row, the width is half the pitch, such as 15 for a pitch of
  // 30.
  float cw = static_cast<float>(pitch) * 0.5f;
  if (!advances.empty()) {
    std::ranges::stable_sort(advances);
    cw = advances[advances.size() / 4];
  }
  cw = std::max(cw, 1.0f);

  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    float end = -FLT_MAX;
    for (const EmfText* p : row) {
      const float x = static_cast<float>(p->x);
      if (!line.empty()) {
        const float gap = x - end;
        // With a width of 24, a gap over 60 becomes two spaces, a gap over 14.4 one space, and a
        // smaller or overlapping gap none.
        if (gap > 2.5f * cw) {
          line += "  ";
        } else if (gap > 0.6f * cw) {
          line += ' ';
        }
      }
      std::string_view text = p->text;
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      line += text;
      end = x + char_count(p->text) * cw;
    }
    // Rows that are only white space are dropped; the others are shortened to their trimmed
    // length.
    const auto kept = trim_white_space_end(line);
    if (kept.empty()) continue;
    line.resize(kept.size());
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace mercavo
