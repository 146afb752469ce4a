#include "layout/total_candidates.hpp"

#include <algorithm>
#include <cmath>

#include "layout/layout_text.hpp"
#include "layout/screen_layout.hpp"

namespace mercavo {

std::vector<TotalCandidate> find_total_candidates(const std::vector<TextItem>& words,
                                                  float header_top, float width, float height) {
  struct Kept {
    TotalCandidate candidate;
    std::size_t index;
  };
  std::vector<Kept> kept;
  for (const TextItem& word : words) {
    if (!is_total_candidate(word, header_top, width)) continue;
    kept.push_back({{word.text, centre_x(word) / width, centre_y(word) / height}, kept.size()});
  }
  // Lowest first; a NaN position (a picture of height 0, a box that is not finite) sorts last so
  // that it can never break the order of the others.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    const float fa = a.candidate.fy;
    const float fb = b.candidate.fy;
    const bool a_nan = std::isnan(fa);
    const bool b_nan = std::isnan(fb);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && fa != fb) return fa > fb;
    return a.index < b.index;
  });
  if (kept.size() > kMaxTotalCandidates) kept.resize(kMaxTotalCandidates);
  std::vector<TotalCandidate> out;
  out.reserve(kept.size());
  for (Kept& k : kept) out.push_back(std::move(k.candidate));
  return out;
}

}  // namespace mercavo
