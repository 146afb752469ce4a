// The total beside its label: the shared walk along each line gives what a walk of its own per
// label, scanning every word at every step, gives; and a line of thousands of words stays cheap.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "layout/layout_input.hpp"
#include "support_files/float_values.hpp"

namespace mercavo::layout_detail {
namespace {

// The walk as first written: for each label in input order, a fresh scan for every next word.
std::optional<std::int64_t> total_by_rescanning(const LayoutInput& input, const LayoutGrid& grid,
                                                const GridProfile& profile) {
  // Keeps every word whose y is at least grid.bottom_y - 2. With the tests' bottom_y of 480 that
  // means y of 478 or more. letters is filled in step with below, so index l names the same word
  // in both.
  ItemRefs below;
  std::vector<const std::string*> letters;
  for (std::size_t k = 0; k < input.items.size(); ++k) {
    // random_footer places words at 500 + 20 * line plus a shift of -6 to 6, so y is at least 494
    // and every generated word passes this filter.
    if (input.items[k]->y >= grid.bottom_y - 2) {
      below.push_back(input.items[k]);
      letters.push_back(&input.letters[k]);
    }
  }
  const HeaderKeywords kw(profile.total_kw);
  std::optional<std::int64_t> total;
  float total_h = 0;
  for (std::size_t l = 0; l < below.size(); ++l) {
    // A label is a word whose letters match a total keyword. Words whose letters start with "sub"
    // are skipped even when they match.
    if (!kw.matches_letters(*letters[l]) || letters[l]->starts_with("sub")) continue;
    // taken starts with the label itself and marks each word added to the chain. If
    // next_item_index_on_line leads back to a word already visited, the walk stops instead of
    // looping. The step bound caps the walk at below.size() words in any case.
    std::vector<bool> taken(below.size());
    taken[l] = true;
    ItemRefs right;
    const TextItem* cur = below[l];
    // Each step rescans all of below, so one label costs a full scan per word it passes. This is
    // the cost the line of thousands of words exercises.
    for (std::size_t step = 0; step < below.size(); ++step) {
      const auto next = next_item_index_on_line(below, *cur);
      if (!next || taken[*next]) break;
      taken[*next] = true;
      right.push_back(below[*next]);
      cur = below[*next];
    }
    // Distances to the amounts are measured from the label's right edge.
    const float label_right = right_edge(*below[l]);
    const MoneyToken* nearest = nullptr;
    const auto tokens = find_money_tokens(right);
    // The nearest token has the smallest centre_x - label_right. Because the comparison is strict,
    // the earliest of two tokens at equal distance stays.
    for (const MoneyToken& t : tokens) {
      if (!nearest || t.centre_x - label_right < nearest->centre_x - label_right) nearest = &t;
    }
    // The first label with an amount sets the total. A later one replaces it only when strictly
    // taller, so equal heights keep the earlier label.
    if (nearest && (!total || below[l]->height > total_h)) {
      total = nearest->cents;
      total_h = below[l]->height;
    }
  }
  return total;
}

// Builds from 0 to 24 words on up to four lines, 20 apart.
std::vector<TextItem> random_footer(std::mt19937& rng) {
  // The list mixes labels in several spellings, amounts whole and split across words, look-alike
  // characters, a blank and an empty word.
  static const char* kWords[] = {"Total",    "TOTAL:", "total", "Subtotal", "A pagar", "$12.50",
                                 "12",       ".50",    "$",     "IO.5O",    "x",       "Pago",
                                 "1,234.56", " ",      "",      "$ 3.5",    "Ol",      "|2.00"};
  std::uniform_int_distribution<int> count(0, 24), word(0, std::size(kWords) - 1), line(0, 3);
  std::uniform_real_distribution<float> x(0, 600), width(0, 80), height(4, 24), shift(-6, 6);
  // About 15% of words get a width of 0.5 instead of 0 to 80.
  std::bernoulli_distribution narrow(0.15);
  std::vector<TextItem> items;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    const float h = height(rng);
    // The shift of up to 6 either way leaves neighbouring lines as little as 8 apart. Whether two
    // words share a line is then decided by the layout code, not by equal y values.
    items.push_back({kWords[word(rng)], x(rng), 500 + 20.0f * line(rng) + shift(rng),
                     narrow(rng) ? 0.5f : width(rng), h});
  }
  return items;
}

TEST(TotalWalk, SameTotalsAsAWalkThatRescansEveryWord) {
  std::mt19937 rng(20261214);
  GridProfile profile;
  profile.total_kw = {"total", "apagar", "pagar"};
  LayoutGrid grid;
  grid.bottom_y = 480;
  int with_total = 0;
  // The seeded generator makes every round repeatable, and a failure names its round.
  for (int round = 0; round < 4000; ++round) {
    const std::vector<TextItem> items = random_footer(rng);
    const LayoutInput input = prepare_layout_input(items);
    const auto expected = total_by_rescanning(input, grid, profile);
    ASSERT_EQ(find_total_below(input, grid, profile), expected) << "round " << round;
    with_total += expected.has_value();
  }
  EXPECT_GT(with_total, 400);  // the cases reach the amounts, not only their absence
}

// NextOnLine is built once per round and must give, for every item, the same optional index as the
// scan. Each item has a 1 in 20 chance each of a NaN x, a NaN height, an infinite y or a negative
// infinite width.
TEST(TotalWalk, NextOnLineAnswersAsTheScanDoes) {
  std::mt19937 rng(7);
  using test::kInf;
  using test::kNaN;
  std::uniform_real_distribution<float> pos(0, 300), size(0, 30);
  std::uniform_int_distribution<int> odd(0, 19);
  for (int round = 0; round < 500; ++round) {
    std::vector<TextItem> items;
    for (int i = 0; i < 40; ++i) {
      // y is pos / 10, from 0 to 30, while heights reach 30, so many items overlap vertically.
      TextItem t{"w", pos(rng), pos(rng) / 10, size(rng), size(rng)};
      switch (odd(rng)) {
        case 0:
          t.x = kNaN;
          break;
        case 1:
          t.height = kNaN;
          break;
        case 2:
          t.y = kInf;
          break;
        case 3:
          t.width = -kInf;
          break;
        default:
          break;
      }
      items.push_back(t);
    }
    ItemRefs refs;
    // refs point into items, which is not resized afterwards, so the pointers stay valid for the
    // round.
    for (const auto& t : items) refs.push_back(&t);
    const NextOnLine next(refs);
    for (const auto& t : items) {
      ASSERT_EQ(next.find(t), next_item_index_on_line(refs, t)) << "round " << round;
    }
  }
}

TEST(TotalWalk, ThousandsOfWordsOnOneLine) {
  // Every other word a label, none with an amount, then one amount at the end (its speed is
  // measured by bench_total_walk).
  std::vector<TextItem> items;
  for (int i = 0; i < 4000; ++i) {
    // Words are 10 apart and 9 wide, so each label's chain runs through every later word up to the
    // amount at x 40000.
    items.push_back({i % 2 == 0 ? "Total" : "12", 10.0f * i, 500, 9, 12});
  }
  items.push_back({"$99.50", 40'000, 500, 40, 12});
  GridProfile profile;
  profile.total_kw = {"total"};
  LayoutGrid grid;
  grid.bottom_y = 480;
  const LayoutInput input = prepare_layout_input(items);
  // The single amount at the end is 9950 cents. Every label reaches it, and all share one height.
  EXPECT_EQ(find_total_below(input, grid, profile), 9950);
  // With the amount gone, no label finds one, since the "12" words carry no amount here.
  items.pop_back();
  EXPECT_EQ(find_total_below(prepare_layout_input(items), grid, profile), std::nullopt);
}

}  // namespace
}  // namespace mercavo::layout_detail
