#pragma once
// A read whose lines and total disagree is read again other ways before anyone sees it. The
// words of the other readings that stand where words of the first stand and read otherwise are
// the alternatives; the fewest of them that make the cart agree are taken.

#include <functional>
#include <optional>
#include <vector>

#include "records/cart.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// Whether a cart's lines agree with its total exactly: it has items and a total, the amounts add
// up to the total to the cent, and every line that shows a quantity and a unit price has the
// amount they make (within a cent). A cart without items or without a total says nothing.
bool cart_lines_agree(const Cart& cart);

// Whether a cart has something to disagree about: items, and a total that the lines miss (or,
// with `total_required`, no total at all: every receipt prints one).
bool cart_disagrees(const Cart& cart, bool total_required);

// The first reading with words taken from the other readings (boxes in the same pixels) where
// they stand over words of the first and read otherwise, or stand where the first read nothing:
// the combination of the fewest such places for which `agrees` holds, or none when no
// combination tried agrees. A place is a cluster of words of all readings whose boxes overlap;
// its alternative from one reading replaces every word of the first in it. At most a few
// hundred combinations are tried, those of one place first, then of two, then of three.
std::optional<std::vector<TextItem>> agreeing_words(
    const std::vector<TextItem>& first, const std::vector<std::vector<TextItem>>& others,
    const std::function<bool(const std::vector<TextItem>&)>& agrees);

}  // namespace mercavo
