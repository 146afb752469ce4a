#pragma once
// The lines of a long sale gathered across scrolled views of the POS screen: each read's visible
// lines are placed where they belong in what earlier reads saw, and the whole is checked against
// the total the screen shows.

#include <array>
#include <cstdint>
#include <vector>

#include "records/cart.hpp"

namespace mercavo {

using AccumulatedItem = CodedCartItem;

struct CartAccumulation {
  bool active = false;
  std::uint64_t view_offset = 0;  // where the last visible lines were placed
  std::uint64_t view_len = 0;     // how many lines the last view had
  std::vector<AccumulatedItem> items;
};

struct AccumulatedCart {
  std::vector<CartItem> items;           // all lines of the sale seen so far
  std::array<std::uint64_t, 3> shown{};  // view offset, view length, number of lines
  bool complete = true;                  // the lines add up to the total and the counter
};

// Merges the cart's visible lines into the accumulation and returns the merged lines. A view
// without lines and without a total clears everything; one with a total (a payment screen)
// keeps the lines. When the merged amounts exceed the total by exactly one line outside the
// view, and dropping it makes them agree, that stale line is dropped.
AccumulatedCart accumulate_cart(CartAccumulation& acc, const Cart& cart);

// Drops every line and marks the accumulation inactive.
void clear_accumulation(CartAccumulation& acc);

}  // namespace mercavo
