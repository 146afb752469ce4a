#pragma once
// A stable ascending order by a float key, NaN keys last. Equal keys keep their input order,
// which the layout tie rules rely on. Sorting (key, position) pairs with std::sort gives the same
// order as a stable sort without its temporary buffer.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/numbers.hpp"

namespace mercavo::layout_detail {

template <typename T, typename KeyFn>
void stable_sort_by_key(std::vector<T>& values, KeyFn key) {
  std::vector<std::pair<float, std::size_t>> order;
  order.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) order.emplace_back(key(values[i]), i);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (nan_last_less(a.first, b.first)) return true;
    if (nan_last_less(b.first, a.first)) return false;
    return a.second < b.second;
  });
  std::vector<T> sorted;
  sorted.reserve(values.size());
  for (const auto& [k, i] : order) sorted.push_back(std::move(values[i]));
  values = std::move(sorted);
}

}  // namespace mercavo::layout_detail
