// What stands below the sale table: the total beside its label, the learned total position and
// the screen's article counter.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/text.hpp"
#include "layout/layout_input.hpp"

namespace mercavo::layout_detail {
namespace {

ItemRefs items_below(const ItemRefs& items, float bottom_y) {
  ItemRefs below;
  for (const TextItem* item : items) {
    if (below_table(*item, bottom_y)) below.push_back(item);
  }
  return below;
}

// The words right of a label on its line, one after the other: from each word the next is the
// first word (in list order) right of it and on its line, and each word is taken once, so a walk
// ends even where boxes overlap or are narrower than a pixel. The next word of each word is found
// once and shared by every walk, and what the words after a word can add up to is kept for walks
// that end (no word taken twice), so that many labels on one long line cost about as much as one.
class LineWalk {
 public:
  explicit LineWalk(const ItemRefs& words)
      : words_(words),
        next_on_line_(words),
        next_(words.size(), kUnknown),
        part_(words.size(), Part::Untold),
        reach_(words.size()),
        walked_(words.size(), 0) {
    halves_can_join_ = any_halves_join();
  }

  // False when no money token can be read among the words after the label.
  bool may_reach_amount(std::size_t label) {
    const Reach r = reach_after(label);
    // An amount of its own always gives a token (alone or joined); without one, only two halves
    // that can join, one of them with a separator, can.
    return r.amount || (halves_can_join_ && r.halves >= 2 && r.separator);
  }

  // The words after the label, in walk order.
  void words_after(std::size_t label, ItemRefs& out) {
    out.clear();
    const std::size_t walk = ++walks_;
    walked_[label] = walk;
    for (std::size_t cur = next(label); cur != kNone && walked_[cur] != walk; cur = next(cur)) {
      walked_[cur] = walk;
      out.push_back(words_[cur]);
    }
  }

 private:
  static constexpr std::size_t kUnknown = SIZE_MAX, kNone = SIZE_MAX - 1;
  // What a word can add to the amounts: nothing, an amount of its own, or one half of a joined
  // pair ("$12" ".50"), which needs a separator in one of its halves.
  enum class Part : signed char { Untold, None, Amount, Half, HalfWithSeparator };
  struct Reach {
    bool amount = false;
    unsigned halves = 0;  // counted up to 2
    bool separator = false;
    Reach plus(Part p) const {
      return {amount || p == Part::Amount,
              std::min(2u, halves + (p == Part::Half || p == Part::HalfWithSeparator ? 1u : 0u)),
              separator || p == Part::HalfWithSeparator};
    }
  };

  std::size_t next(std::size_t k) {
    if (next_[k] == kUnknown) next_[k] = next_on_line_.find(*words_[k]).value_or(kNone);
    return next_[k];
  }

  Part part(std::size_t k) {
    if (part_[k] == Part::Untold) {
      const std::string& text = words_[k]->text;
      part_[k] = !may_be_money_part(text)                        ? Part::None
                 : parse_layout_money(text)                      ? Part::Amount
                 : text.find_first_of(",.") != std::string::npos ? Part::HalfWithSeparator
                                                                 : Part::Half;
    }
    return part_[k];
  }

  // What the words after `label` add up to. A walk that ends without taking a word twice leaves
  // its sums for every word on it: a later walk reaching one of them cannot meet its own label
  // further on (that would be a loop), so it adds the kept sum and stops.
  Reach reach_after(std::size_t label) {
    if (reach_[label]) return *reach_[label];
    path_.clear();
    const std::size_t walk = ++walks_;
    walked_[label] = walk;
    std::size_t cur = next(label);
    Reach tail;
    bool ends = false;
    for (; cur != kNone && walked_[cur] != walk; cur = next(cur)) {
      if (reach_[cur]) {
        tail = reach_[cur]->plus(part(cur));
        ends = true;
        break;
      }
      walked_[cur] = walk;
      path_.push_back(cur);
    }
    if (cur == kNone) ends = true;
    if (!ends) {
      // The walk came back to a word it took: sum its words without keeping anything.
      Reach r;
      for (std::size_t k : path_) r = r.plus(part(k));
      return r;
    }
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      reach_[*it] = tail;
      tail = tail.plus(part(*it));
    }
    reach_[label] = tail;
    return tail;
  }

  // Whether any two halves among the words could join into an amount at all: told once for the
  // whole set when it holds few distinct halves (the usual case), else assumed.
  bool any_halves_join() {
    constexpr std::size_t kMaxHalfTexts = 64;
    std::vector<std::string_view> halves;
    for (std::size_t k = 0; k < words_.size(); ++k) {
      if (part(k) != Part::Half && part(k) != Part::HalfWithSeparator) continue;
      const std::string_view text = trim_white_space(words_[k]->text);
      if (std::find(halves.begin(), halves.end(), text) != halves.end()) continue;
      if (halves.size() == kMaxHalfTexts) return true;
      halves.push_back(text);
    }
    for (std::string_view a : halves) {
      for (std::string_view b : halves) {
        if (parse_layout_money(std::string(a) + std::string(b))) return true;
      }
    }
    return false;
  }

  const ItemRefs& words_;
  const NextOnLine next_on_line_;
  std::vector<std::size_t> next_;
  std::vector<Part> part_;
  std::vector<std::optional<Reach>> reach_;
  std::vector<std::size_t> walked_;  // the walk that took the word last (walks count from 1)
  std::size_t walks_ = 0;
  std::vector<std::size_t> path_;
  bool halves_can_join_ = true;
};

}  // namespace

bool below_table(const TextItem& item, float bottom_y) {
  return item.y >= bottom_y - 2 || centre_y(item) >= bottom_y;
}

std::optional<std::int64_t> find_total_below(const LayoutInput& input, const LayoutGrid& grid,
                                             const GridProfile& profile) {
  ItemRefs below;
  std::vector<const std::string*> below_letters;
  for (std::size_t k = 0; k < input.items.size(); ++k) {
    if (below_table(*input.items[k], grid.bottom_y)) {
      below.push_back(input.items[k]);
      below_letters.push_back(&input.letters[k]);
    }
  }
  const HeaderKeywords total_kw(profile.total_kw);
  std::vector<std::size_t> labels;
  for (std::size_t l = 0; l < below.size(); ++l) {
    const std::string& letters = *below_letters[l];
    if (total_kw.matches_letters(letters) && !letters.starts_with("sub")) labels.push_back(l);
  }
  if (labels.empty()) return std::nullopt;
  // The total is the amount beside the tallest label (the first of equal ones) that has one:
  // labels are tried in that order and the first with an amount ends the search.
  std::stable_sort(labels.begin(), labels.end(), [&](std::size_t a, std::size_t b) {
    return below[a]->height > below[b]->height;
  });

  LineWalk walk(below);
  ItemRefs right;
  for (const std::size_t l : labels) {
    if (!walk.may_reach_amount(l)) continue;
    walk.words_after(l, right);
    const float label_right = right_edge(*below[l]);
    const MoneyToken* nearest = nullptr;
    const auto tokens = find_money_tokens(right);
    for (const MoneyToken& token : tokens) {
      if (!nearest || token.centre_x - label_right < nearest->centre_x - label_right) {
        nearest = &token;
      }
    }
    if (nearest) return nearest->cents;
  }
  return std::nullopt;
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
