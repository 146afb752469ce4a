#pragma once
// What the layout steps share about one list of positioned words.

#include <optional>
#include <string>
#include <vector>

#include "layout/layout_text.hpp"
#include "records/layout_grid.hpp"
#include "records/profile.hpp"

namespace mercavo::layout_detail {

// The usable items, in input order, with the letters-only lower case of each text. Items with a
// NaN or infinite box value are left out: nothing can be placed by them.
struct LayoutInput {
  ItemRefs items;
  std::vector<std::string> letters;
};

LayoutInput prepare_layout_input(const std::vector<TextItem>& items);

// Whether an item stands on or below the line that ends the table (a stop or total word whose
// top is `bottom_y`): its top at most 2 pixels above that line's top, or its middle below it.
// A total taller than its label, or whose "$" rises above the label's capitals, starts higher
// than the label and still stands on its line.
bool below_table(const TextItem& item, float bottom_y);

std::optional<LayoutGrid> find_header_grid(const LayoutInput& input, const GridProfile& profile);

// The sale total below the table, from the label with the tallest text (none when no label has
// an amount to its right).
std::optional<std::int64_t> find_total_below(const LayoutInput& input, const LayoutGrid& grid,
                                             const GridProfile& profile);
// The money word nearest the learned total position, within 5% of the height.
std::optional<std::int64_t> find_learned_total(const LayoutInput& input, float target_x,
                                               float target_y, float height);
// The screen's article counter below the table, left of the amount column.
std::optional<double> find_screen_counter(const LayoutInput& input, const LayoutGrid& grid);

}  // namespace mercavo::layout_detail
