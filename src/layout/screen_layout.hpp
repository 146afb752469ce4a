#pragma once
// Layout detection: the sale table of a point-of-sale screen read by geometry from its
// positioned words. The header row is found from the profile's column keywords, the column
// edges derived from it (or taken from a learned layout), the table cut into one band per amount
// of the amount column, and each band read as one product; the total and the article counter
// are read below the table. Pure functions; detection never fails, it gives none or leaves
// members empty.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/layout_grid.hpp"
#include "records/profile.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// The size in pixels of the picture the items come from; learned fractions are multiplied by
// it. A size that is not finite and positive counts as absent.
struct ImageSize {
  float width = 0;
  float height = 0;
};

// The table header and its column edges, or none when no header row is found.
std::optional<LayoutGrid> find_table_header(const std::vector<TextItem>& items,
                                            const GridProfile& profile);

// The whole read: grid, cart and per-band diagnostics. None when no header is found, or when
// the profile requires a total and none was found. Without an image size the learned layout is
// not used.
std::optional<LayoutRead> detect_screen_layout(const std::vector<TextItem>& items,
                                               const GridProfile& profile,
                                               std::optional<ImageSize> image_size);

// Calibration: puts the letters-only, lower-case text of the header word nearest the column's
// centre x at the front of the keyword list, when it has more than 2 letters and the list does
// not hold it yet. Nothing happens without a column or without items.
void learn_header_keyword(std::span<const TextItem> header_items,
                          std::vector<std::string>& keywords, std::optional<float> column_x);

// Calibration: a word below y0 (top strictly greater), reading as money as a whole, with its
// centre left of x0.
bool is_total_candidate(const TextItem& item, float y0, float x0);

}  // namespace mercavo
