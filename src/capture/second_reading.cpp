#include "capture/second_reading.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace mercavo {
namespace {

// Combinations tried at most: each costs a cart (and a layout, for screens).
constexpr std::size_t kMaxTries = 600;
// Places taken into the search at most, those with digits first.
constexpr std::size_t kMaxPlaces = 24;

bool has_digit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether two word boxes cover the same place: they overlap over half the smaller one.
bool same_place(const TextItem& a, const TextItem& b) {
  const float left = std::max(a.x, b.x), right = std::min(a.x + a.width, b.x + b.width);
  const float top = std::max(a.y, b.y), bottom = std::min(a.y + a.height, b.y + b.height);
  if (!(right > left) || !(bottom > top)) return false;
  const float smaller = std::min(a.width * a.height, b.width * b.height);
  return (right - left) * (bottom - top) >= 0.5f * smaller;
}

struct Disjoint {
  std::vector<std::size_t> parent;
  explicit Disjoint(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

// A place where the readings differ: the first reading's words there and the other readings'.
struct Difference {
  std::vector<std::size_t> first;                   // indices into the first reading
  std::vector<std::vector<TextItem>> alternatives;  // each in reading order, left to right
  bool digits = false;                              // a number is read there
  bool money_line = false;  // it stands on a line with a number (a label, a name)
  float top = 0, bottom = 0;
};

std::string texts_of(const std::vector<TextItem>& words) {
  std::string out;
  for (const auto& w : words) (out += w.text) += '\x1f';
  return out;
}

}  // namespace

bool cart_lines_agree(const Cart& cart) {
  if (cart.items.empty() || !cart.total_cents) return false;
  __int128 sum = 0;
  for (const CartItem& item : cart.items) {
    sum += item.amount_cents;
    if (item.price_cents && item.qty > 0) {
      const double made = static_cast<double>(*item.price_cents) * item.qty;
      if (std::fabs(made - static_cast<double>(item.amount_cents)) > 1.0) return false;
    }
  }
  return sum == *cart.total_cents;
}

bool cart_disagrees(const Cart& cart, bool total_required) {
  if (cart.items.empty()) return false;
  if (!cart.total_cents) return total_required;
  return !cart_lines_agree(cart);
}

std::optional<std::vector<TextItem>> agreeing_words(
    const std::vector<TextItem>& first, const std::vector<std::vector<TextItem>>& others,
    const std::function<bool(const std::vector<TextItem>&)>& agrees) {
  // Every word of every reading, the first reading's first.
  struct Node {
    std::size_t reading, index;
    const TextItem* word;
  };
  std::vector<Node> nodes;
  for (std::size_t i = 0; i < first.size(); ++i) nodes.push_back({0, i, &first[i]});
  for (std::size_t r = 0; r < others.size(); ++r)
    for (std::size_t i = 0; i < others[r].size(); ++i) nodes.push_back({r + 1, i, &others[r][i]});
  Disjoint places(nodes.size());
  // Words of different readings over one place belong together (top to bottom, so that only
  // boxes near in height are compared).
  std::vector<std::size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return nodes[a].word->y < nodes[b].word->y; });
  for (std::size_t a = 0; a < order.size(); ++a) {
    const Node& na = nodes[order[a]];
    if (!std::isfinite(na.word->y) || !std::isfinite(na.word->height)) continue;
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      const Node& nb = nodes[order[b]];
      if (nb.word->y > na.word->y + na.word->height) break;
      if (na.reading != nb.reading && same_place(*na.word, *nb.word))
        places.join(order[a], order[b]);
    }
  }

  // The places where another reading reads otherwise.
  std::vector<std::vector<std::size_t>> members(nodes.size());
  for (std::size_t n = 0; n < nodes.size(); ++n) members[places.find(n)].push_back(n);
  std::vector<Difference> differing;
  for (const auto& group : members) {
    if (group.empty()) continue;
    Difference place;
    std::vector<std::vector<TextItem>> by_reading(others.size() + 1);
    for (std::size_t n : group) by_reading[nodes[n].reading].push_back(*nodes[n].word);
    for (std::size_t n : group)
      if (nodes[n].reading == 0) place.first.push_back(nodes[n].index);
    for (auto& words : by_reading)
      std::sort(words.begin(), words.end(),
                [](const TextItem& a, const TextItem& b) { return a.x < b.x; });
    const std::string first_texts = texts_of(by_reading[0]);
    for (std::size_t r = 1; r < by_reading.size(); ++r) {
      if (by_reading[r].empty()) continue;
      const std::string texts = texts_of(by_reading[r]);
      if (texts == first_texts) continue;
      if (std::any_of(place.alternatives.begin(), place.alternatives.end(),
                      [&](const auto& a) { return texts_of(a) == texts; }))
        continue;
      place.alternatives.push_back(std::move(by_reading[r]));
    }
    if (place.alternatives.empty()) continue;
    place.top = INFINITY;
    place.bottom = -INFINITY;
    for (const auto& words : by_reading)
      for (const auto& w : words) {
        place.digits = place.digits || has_digit(w.text);
        place.top = std::min(place.top, w.y);
        place.bottom = std::max(place.bottom, w.y + w.height);
      }
    differing.push_back(std::move(place));
  }
  // Numbers first, then words on lines with numbers (a total's label), then the rest.
  for (Difference& place : differing) {
    const float middle = (place.top + place.bottom) / 2;
    place.money_line = std::any_of(first.begin(), first.end(), [&](const TextItem& w) {
      return has_digit(w.text) && middle >= w.y && middle <= w.y + w.height;
    });
  }
  std::stable_sort(
      differing.begin(), differing.end(), [](const Difference& a, const Difference& b) {
        return std::pair(!a.digits, !a.money_line) < std::pair(!b.digits, !b.money_line);
      });
  if (differing.size() > kMaxPlaces) differing.resize(kMaxPlaces);

  // The first reading with the chosen alternatives: (place, alternative) pairs.
  // Each alternative takes the place of the first of the words it replaces; one where the first
  // reading read nothing comes last.
  auto with = [&](const std::vector<std::pair<std::size_t, std::size_t>>& chosen) {
    std::vector<const std::vector<TextItem>*> put_at(first.size() + 1, nullptr);
    std::vector<bool> dropped(first.size(), false);
    std::vector<const std::vector<TextItem>*> at_end;
    for (const auto& [p, a] : chosen) {
      const Difference& place = differing[p];
      for (std::size_t i : place.first) dropped[i] = true;
      if (place.first.empty())
        at_end.push_back(&place.alternatives[a]);
      else
        put_at[*std::min_element(place.first.begin(), place.first.end())] = &place.alternatives[a];
    }
    std::vector<TextItem> out;
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (put_at[i]) out.insert(out.end(), put_at[i]->begin(), put_at[i]->end());
      if (!dropped[i]) out.push_back(first[i]);
    }
    for (const auto* words : at_end) out.insert(out.end(), words->begin(), words->end());
    return out;
  };
  std::vector<std::pair<std::size_t, std::size_t>> choices;  // every (place, alternative)
  for (std::size_t p = 0; p < differing.size(); ++p)
    for (std::size_t a = 0; a < differing[p].alternatives.size(); ++a) choices.emplace_back(p, a);
  std::size_t tries = 0;
  // One place, then two, then three: the fewest changes that agree.
  for (std::size_t i = 0; i < choices.size() && tries < kMaxTries; ++i) {
    auto items = with({choices[i]});
    ++tries;
    if (agrees(items)) return items;
  }
  for (std::size_t i = 0; i < choices.size(); ++i)
    for (std::size_t j = i + 1; j < choices.size(); ++j) {
      if (choices[i].first == choices[j].first) continue;
      if (tries++ >= kMaxTries) return std::nullopt;
      auto items = with({choices[i], choices[j]});
      if (agrees(items)) return items;
    }
  for (std::size_t i = 0; i < choices.size(); ++i)
    for (std::size_t j = i + 1; j < choices.size(); ++j) {
      if (choices[i].first == choices[j].first) continue;
      for (std::size_t k = j + 1; k < choices.size(); ++k) {
        if (choices[k].first == choices[i].first || choices[k].first == choices[j].first) continue;
        if (tries++ >= kMaxTries) return std::nullopt;
        auto items = with({choices[i], choices[j], choices[k]});
        if (agrees(items)) return items;
      }
    }
  return std::nullopt;
}

}  // namespace mercavo
