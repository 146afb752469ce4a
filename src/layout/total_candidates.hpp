#pragma once
// The texts of a sale screen that could be its total, offered to the user when a calibration
// found no total or the wrong one.

#include <cstddef>
#include <string>
#include <vector>

#include "records/text_item.hpp"

namespace mercavo {

// One money text below the table header, with its centre as fractions of the picture size.
struct TotalCandidate {
  std::string label;  // the word's text as read
  float fx = 0;       // centre x / picture width
  float fy = 0;       // centre y / picture height
};

inline constexpr std::size_t kMaxTotalCandidates = 8;

// The words (in the order given) whose top lies strictly below `header_top`, whose whole text
// is money and whose centre lies left of the picture's right edge; the lowest on the screen
// first (equal heights keep the words' order, a centre that is not a number comes last), at
// most kMaxTotalCandidates.
std::vector<TotalCandidate> find_total_candidates(const std::vector<TextItem>& words,
                                                  float header_top, float width, float height);

}  // namespace mercavo
