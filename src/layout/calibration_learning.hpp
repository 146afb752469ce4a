#pragma once
// What one calibration learns from the words of one capture of a sale screen: the header words
// as keywords, whether names take two lines, whether a total is required, and the table's
// column edges as fractions of the picture size; then the check of the read and the texts that
// could be the total. Pure functions of their arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/total_candidates.hpp"
#include "records/calibration_check.hpp"
#include "records/layout_grid.hpp"
#include "records/profile.hpp"
#include "records/text_item.hpp"

namespace mercavo {

struct CalibrationResult {
  GridProfile profile;             // the proposed profile
  std::optional<LayoutRead> read;  // the detection with the proposed flags
  CalibrationCheck checks;
  std::vector<TotalCandidate> total_candidates;  // at most 8, lowest on the screen first
  std::vector<std::string> header;  // texts of the header row's words, in the words' order
  std::string note;                 // one sentence for the user
};

// Learns from the capture's words and picture size, starting from the built-in profile of the
// program ("sicar" exactly gives the SICAR profile, anything else the generic one). With no
// header the result holds the built-in profile unchanged, no read, the no-header note and the
// no-table check. The boxes of the preview come from `read`'s grid.
CalibrationResult learn_calibration(std::string_view program, const std::vector<TextItem>& words,
                                    float width, float height);

// The words of the header row: centres within max(header_h, 8), strictly, of the header's
// middle, in the words' order.
std::vector<TextItem> header_row_words(const std::vector<TextItem>& words,
                                       const LayoutGrid& header);

// Names take two lines when more than half of the bands hold two or more description rows or
// put the name below the amount's line (the lists are paired by position; extra bands count
// as one-line). No bands: false.
bool names_take_two_lines(const std::vector<std::uint64_t>& lines_per_item,
                          const std::vector<bool>& name_below);

// The grid as fractions of the picture: positions divided by the size, the column edges kept
// within sane bounds (a NaN stays NaN), no total position.
Learned learned_from_grid(const LayoutGrid& grid, float width, float height);

// The sentence for the user about the second detection and its check.
std::string calibration_note(const std::optional<LayoutRead>& read, const CalibrationCheck& checks);

}  // namespace mercavo
