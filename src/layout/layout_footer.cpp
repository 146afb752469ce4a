// What stands below the sale table: the total beside its label, the learned total position and
// the screen's article counter.

#include <algorithm>
#include <cmath>

#include "layout/layout_input.hpp"

namespace mercavo::layout_detail {
namespace {

ItemRefs items_below(const ItemRefs& items, float bottom_y) {
  ItemRefs below;
  for (const TextItem* item : items) {
    if (item->y >= bottom_y - 2) below.push_back(item);
  }
  return below;
}

}  // namespace

std::optional<std::int64_t> find_total_below(const LayoutInput& input, const LayoutGrid& grid,
                                             const GridProfile& profile) {
  ItemRefs below;
  std::vector<const std::string*> below_letters;
  for (std::size_t k = 0; k < input.items.size(); ++k) {
    if (input.items[k]->y >= grid.bottom_y - 2) {
      below.push_back(input.items[k]);
      below_letters.push_back(&input.letters[k]);
    }
  }
  const HeaderKeywords total_kw(profile.total_kw);
  std::optional<std::int64_t> total;
  float total_label_h = 0;
  std::vector<bool> taken(below.size());
  for (std::size_t l = 0; l < below.size(); ++l) {
    const std::string& letters = *below_letters[l];
    if (!total_kw.matches_letters(letters) || letters.starts_with("sub")) continue;
    const TextItem& label = *below[l];
    // The words right of the label on its line, one after the other. Each word is taken once, so
    // the walk ends even where boxes overlap or are narrower than a pixel.
    std::fill(taken.begin(), taken.end(), false);
    taken[l] = true;
    ItemRefs right;
    const TextItem* cur = &label;
    for (std::size_t step = 0; step < below.size(); ++step) {
      const auto next = next_item_index_on_line(below, *cur);
      if (!next || taken[*next]) break;
      taken[*next] = true;
      right.push_back(below[*next]);
      cur = below[*next];
    }
    const float label_right = right_edge(label);
    const MoneyToken* nearest = nullptr;
    const auto tokens = find_money_tokens(right);
    for (const MoneyToken& token : tokens) {
      if (!nearest || token.centre_x - label_right < nearest->centre_x - label_right) {
        nearest = &token;
      }
    }
    if (!nearest) continue;
    if (!total || label.height > total_label_h) {
      total = nearest->cents;
      total_label_h = label.height;
    }
  }
  return total;
}

std::optional<std::int64_t> find_learned_total(const LayoutInput& input, float target_x,
                                               float target_y, float height) {
  std::optional<std::int64_t> total;
  float best = 0;
  const float limit = 0.05f * height;
  for (const TextItem* item : input.items) {
    const auto cents = parse_layout_money(item->text);
    if (!cents) continue;
    const float distance = std::hypot(centre_x(*item) - target_x, centre_y(*item) - target_y);
    if (distance < limit && (!total || distance < best)) {
      total = cents;
      best = distance;
    }
  }
  return total;
}

std::optional<double> find_screen_counter(const LayoutInput& input, const LayoutGrid& grid) {
  struct Candidate {
    const TextItem* item;
    double value;
  };
  std::vector<Candidate> counted;
  for (const TextItem* item : items_below(input.items, grid.bottom_y)) {
    if (!(centre_x(*item) < grid.amount_left) || item->text.find('$') != std::string::npos)
      continue;
    if (auto value = parse_counter_number(item->text)) counted.push_back({item, *value});
  }
  if (counted.empty()) return std::nullopt;
  float top = centre_y(*counted.front().item);
  for (const auto& c : counted) top = std::min(top, centre_y(*c.item));
  const Candidate* leftmost = nullptr;
  for (const auto& c : counted) {
    if (std::fabs(centre_y(*c.item) - top) < 0.7f * std::max(c.item->height, 6.0f) &&
        (!leftmost || c.item->x < leftmost->item->x)) {
      leftmost = &c;
    }
  }
  if (!leftmost || !(leftmost->value > 0 && leftmost->value < 1000000)) return std::nullopt;
  return leftmost->value;
}

}  // namespace mercavo::layout_detail
