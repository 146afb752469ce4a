// Finding the sale table's header row and deriving the column edges from its words.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "layout/layout_input.hpp"
#include "layout/screen_layout.hpp"
#include "layout/stable_order.hpp"

namespace mercavo {
namespace layout_detail {
namespace {

// Bit flags: a word matching several keyword lists carries several bits. A row's kinds are the OR
// of its words' flags, so std::popcount counts distinct kinds.
enum Kind : unsigned { kQty = 1, kDesc = 2, kPrice = 4, kAmount = 8 };

// Items with any non-finite coordinate or size are dropped in prepare_layout_input, so later
// geometry never sees NaN.
bool is_finite_box(const TextItem& item) {
  return std::isfinite(item.x) && std::isfinite(item.y) && std::isfinite(item.width) &&
         std::isfinite(item.height);
}

bool holds_char(const std::string& text, bool (*accept)(char32_t)) {
  for (const Utf8Char& c : Utf8Chars(text)) {
    if (accept(c.value)) return true;
  }
  return false;
}

bool alphabetic(char32_t c) {
  return is_alphabetic(c);
}
bool alphanumeric(char32_t c) {
  return is_alphanumeric(c);
}

}  // namespace

// input.items holds pointers into `items`, which must outlive the result unchanged. letters[k] is
// the letters-only lower-case text of items[k].
LayoutInput prepare_layout_input(const std::vector<TextItem>& items) {
  LayoutInput input;
  input.items.reserve(items.size());
  input.letters.reserve(items.size());
  for (const TextItem& item : items) {
    if (!is_finite_box(item)) continue;
    input.items.push_back(&item);
    input.letters.push_back(letters_only_lower(item.text));
  }
  return input;
}

std::optional<LayoutGrid> find_header_grid(const LayoutInput& input, const GridProfile& profile) {
  const ItemRefs& items = input.items;
  const std::size_t n = items.size();
  if (n == 0) return std::nullopt;

  const HeaderKeywords qty_kw(profile.qty_kw), desc_kw(profile.desc_kw), price_kw(profile.price_kw),
      amount_kw(profile.amount_kw);
  std::vector<unsigned> kinds(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& t = input.letters[k];
    if (t.empty()) continue;
    if (qty_kw.matches_letters(t)) kinds[k] |= kQty;
    if (desc_kw.matches_letters(t)) kinds[k] |= kDesc;
    if (price_kw.matches_letters(t)) kinds[k] |= kPrice;
    if (amount_kw.matches_letters(t)) kinds[k] |= kAmount;
  }
  // Same row when the centres differ by less than the larger of a's height and 8 px; only a's
  // height counts. Example: a of height 6 at centre 100 accepts centres strictly between 92 and
  // 108.
  const auto on_row_of = [&](const TextItem& a, const TextItem& j) {
    return std::fabs(centre_y(j) - centre_y(a)) < std::max(a.height, 8.0f);
  };

  // 1. The anchor: the description word whose row holds the most column kinds (at least 2);
  // the upper one on equal counts, then the earlier.
  std::optional<std::size_t> anchor;
  int anchor_kinds = 0;
  for (std::size_t a = 0; a < n; ++a) {
    if (!(kinds[a] & kDesc)) continue;
    unsigned row_kinds = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (on_row_of(*items[a], *items[j])) row_kinds |= kinds[j];
    }
    // The anchor itself is on its row, so kDesc always counts; reaching 2 needs one more kind,
    // possibly from the anchor word itself.
    const int count = std::popcount(row_kinds);
    if (count < 2) continue;
    if (!anchor || count > anchor_kinds ||
        (count == anchor_kinds && items[a]->y < items[*anchor]->y)) {
      anchor = a;
      anchor_kinds = count;
    }
  }
  if (!anchor) return std::nullopt;
  const TextItem& h = *items[*anchor];

  // 2. The header row, left to right.
  std::vector<std::size_t> row;
  for (std::size_t j = 0; j < n; ++j) {
    if (on_row_of(h, *items[j])) row.push_back(j);
  }
  stable_sort_by_key(row, [&](std::size_t j) { return items[j]->x; });

  // 3. Quantity and price headers: the matching word nearest the description header.
  const float h_cx = centre_x(h);
  const auto nearest_of_kind = [&](unsigned kind) -> const TextItem* {
    const TextItem* best = nullptr;
    float best_distance = 0;
    for (std::size_t j : row) {
      const TextItem& item = *items[j];
      // Skipping words at h's x excludes the description header itself; on an equal distance the
      // leftmost word is kept.
      if (!(kinds[j] & kind) || item.x == h.x) continue;
      const float distance = std::fabs(centre_x(item) - h_cx);
      if (!best || distance < best_distance) {
        best = &item;
        best_distance = distance;
      }
    }
    return best;
  };
  const TextItem* q = nearest_of_kind(kQty);
  const TextItem* p = nearest_of_kind(kPrice);
  float amount_from = 0;
  // A price header counts only when it starts right of the description's x. The amount search then
  // starts 1.5 price widths past the price's x, e.g. x 400 and width 60 give 490. Otherwise it
  // starts at the description's right edge, with no price column.
  if (p && p->x > h.x) {
    amount_from = p->x + 1.5f * p->width;
  } else {
    amount_from = right_edge(h);
    p = nullptr;
  }

  // 4. Amount header: the rightmost amount word after that, else the rightmost word with a letter.
  const TextItem* a = nullptr;
  for (std::size_t j : row) {
    if (items[j]->x > amount_from && (kinds[j] & kAmount) && (!a || items[j]->x >= a->x)) {
      a = items[j];
    }
  }
  // Fallback: the rightmost word beyond amount_from that holds a letter. Without either kind of
  // word, there is no header.
  if (!a) {
    for (std::size_t j : row) {
      const TextItem& item = *items[j];
      if (item.x > amount_from && holds_char(item.text, alphabetic) && (!a || item.x >= a->x)) {
        a = &item;
      }
    }
  }
  if (!a) return std::nullopt;

  // 5. The description's right neighbour: the first word right of it.
  const TextItem* d = nullptr;
  for (std::size_t j : row) {
    const TextItem& item = *items[j];
    // The leftmost word starting more than 2 px past the description and holding a letter or digit
    // bounds desc_right.
    if (item.x > right_edge(h) + 2 && holds_char(item.text, alphanumeric) &&
        (!d || item.x < d->x)) {
      d = &item;
    }
  }

  LayoutGrid grid;
  // 6. Price and amount edges.
  if (!p) {
    grid.price_x.reset();
    // Both edges lie 1.5 amount widths left of the amount header: x 600 and width 40 give 540.
    grid.price_left = grid.amount_left = a->x - 1.5f * a->width;
  } else {
    const float pc = centre_x(*p);
    const float ac = centre_x(*a);
    grid.price_x = pc;
    grid.amount_left = (pc + ac) / 2;
    const TextItem* l = nullptr;
    for (std::size_t j : row) {
      const TextItem& item = *items[j];
      if (right_edge(item) < p->x - 2 && (!l || item.x >= l->x)) l = &item;
    }
    // Midway between the price centre and the rightmost word ending more than 2 px left of the
    // price header. Without such a word, it lies half the price-to-amount gap left of pc: pc 430
    // and ac 620 give 335.
    grid.price_left = l ? (centre_x(*l) + pc) / 2 : pc - (ac - pc) / 2;
  }

  // 7. The table ends at the first stop or total line below the header.
  const HeaderKeywords stop_kw(profile.stop_kw), total_kw(profile.total_kw);
  // Float max leaves the table open downward when nothing matches. The y < bottom_y test keeps the
  // topmost stop or total word lying more than two header heights below the header top.
  grid.bottom_y = std::numeric_limits<float>::max();
  for (std::size_t j = 0; j < n; ++j) {
    const TextItem& item = *items[j];
    if (!(item.y > h.y + 2 * h.height) || !(item.y < grid.bottom_y)) continue;
    if (stop_kw.matches_letters(input.letters[j]) || total_kw.matches_letters(input.letters[j])) {
      grid.bottom_y = item.y;
    }
  }

  // 8. The rest of the geometry.
  grid.header_y = std::min(h.y, a->y);
  grid.header_h = std::max(h.height, a->height);
  grid.desc_x = h_cx;
  if (q) grid.qty_x = centre_x(*q);
  grid.amount_x = centre_x(*a);
  // e is the quantity header when it lies left of the description, else the description header; it
  // anchors the left edges.
  const TextItem& e = (q && h.x > q->x) ? *q : h;
  grid.desc_left = grid.desc_left_edge = (&e == q) ? right_edge(*q) + 2 : h.x - 3 * h.width;
  // Without a neighbour: desc_x plus the larger of its distance from e.x and three description
  // widths, e.g. with width 60, 330 + max(30, 180) = 510.
  grid.desc_right = d ? d->x - 4 : grid.desc_x + std::max(grid.desc_x - e.x, 3 * h.width);
  grid.left_x = e.x - 3 * e.width;
  return grid;
}

}  // namespace layout_detail

std::optional<LayoutGrid> find_table_header(const std::vector<TextItem>& items,
                                            const GridProfile& profile) {
  return layout_detail::find_header_grid(layout_detail::prepare_layout_input(items), profile);
}

}  // namespace mercavo
