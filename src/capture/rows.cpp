#include "capture/rows.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/numbers.hpp"
#include "base/text.hpp"

namespace mercavo {

namespace {

// Items of one line never lie further apart than this many pixels, however small they are.
constexpr float kMinTolerance = 4.0f;
// Two equal texts closer than this on one line are one element read twice.
constexpr float kDuplicateDistance = 4.0f;

struct Kept {
  const TextItem* item;
  float centre;
  std::size_t index;  // input position, so that equal centres keep input order
};

struct Held {
  const TextItem* item;
  std::size_t arrival;
};

struct Row {
  float centre;
  float height;
  std::vector<Held> items;  // arrival order
};

bool is_duplicate(const Row& row, const TextItem& item) {
  return std::any_of(row.items.begin(), row.items.end(), [&](const Held& held) {
    return held.item->text == item.text && std::fabs(held.item->x - item.x) < kDuplicateDistance;
  });
}

}  // namespace

std::vector<std::string> group_text_rows(const std::vector<TextItem>& items) {
  std::vector<Kept> kept;
  kept.reserve(items.size());
  for (const TextItem& item : items) {
    if (!(item.height > 0.0f) || is_blank(item.text)) continue;  // a NaN height is dropped too
    const float centre = item.y + item.height / 2.0f;
    kept.push_back({&item, centre, kept.size()});
  }
  // A stable order by centre (the index breaks ties); NaN centres sort after every number, and
  // each non-finite centre opens its own row below.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (nan_last_less(a.centre, b.centre)) return true;
    if (nan_last_less(b.centre, a.centre)) return false;
    return a.index < b.index;
  });

  std::vector<Row> rows;
  for (const Kept& k : kept) {
    const float h = k.item->height;
    if (!rows.empty()) {
      Row& row = rows.back();
      const float tolerance = std::max(kMinTolerance, std::max(row.height, h) / 2.0f);
      // A NaN or infinite centre, the item's or the row's, cannot be compared: a new row.
      const bool comparable = std::isfinite(k.centre) && std::isfinite(row.centre);
      if (comparable && std::fabs(k.centre - row.centre) <= tolerance) {
        if (!is_duplicate(row, *k.item)) row.items.push_back({k.item, row.items.size()});
        const float n = static_cast<float>(row.items.size());
        row.centre = (row.centre * (n - 1.0f) + k.centre) / n;
        row.height = std::max(row.height, h);
        continue;
      }
    }
    rows.push_back({k.centre, h, {Held{k.item, 0}}});
  }

  std::vector<std::string> out;
  out.reserve(rows.size());
  for (Row& row : rows) {
    std::sort(row.items.begin(), row.items.end(), [](const Held& a, const Held& b) {
      if (nan_last_less(a.item->x, b.item->x)) return true;
      if (nan_last_less(b.item->x, a.item->x)) return false;
      return a.arrival < b.arrival;
    });
    std::string line;
    for (const Held& held : row.items) {
      if (!line.empty()) line.append("  ");
      line.append(trim_white_space(held.item->text));
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace mercavo
