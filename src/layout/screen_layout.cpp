// Reading the sale table by geometry: one band per amount of the amount column, each band read
// as one product line.

#include "layout/screen_layout.hpp"

#include <algorithm>
#include <cmath>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "layout/layout_input.hpp"
#include "layout/stable_order.hpp"

namespace mercavo {
namespace {

using layout_detail::LayoutInput;

// A size is usable only when both sides are finite and positive; NaN fails the negated
// comparisons.
std::optional<ImageSize> usable_size(std::optional<ImageSize> size) {
  if (!size || !std::isfinite(size->width) || !std::isfinite(size->height) || !(size->width > 0) ||
      !(size->height > 0)) {
    return std::nullopt;
  }
  return size;
}

std::optional<float> usable_fraction(const std::optional<float>& fraction) {
  // Only fractions strictly between 0 and 1 are kept; 0, 1 and NaN are dropped.
  if (fraction && *fraction > 0 && *fraction < 1) return fraction;
  return std::nullopt;
}

template <typename Pred>
ItemRefs select(const ItemRefs& items, Pred pred) {
  ItemRefs out;
  for (const TextItem* item : items) {
    if (pred(*item)) out.push_back(item);
  }
  return out;
}

std::string join_row(const ItemRefs& row) {
  std::string text;
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (k > 0) text += ' ';
    text += row[k]->text;
  }
  return text;
}

// The element at index n / 2 of the values sorted ascending.
float median(std::vector<float> values) {
  // The values must not be empty. For an even count the upper middle is taken: {1, 2, 3, 4} gives
  // 3.
  layout_detail::stable_sort_by_key(values, [](float v) { return v; });
  return values[values.size() / 2];
}

bool holds_alphabetic(const std::string& text) {
  for (const Utf8Char& c : Utf8Chars(text)) {
    if (is_alphabetic(c.value)) return true;
  }
  return false;
}

// A product code as the first cell of a row: 3 or more digits, or "0" and a digit.
bool looks_like_code(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  const bool all_digits =
      t.size() >= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Example: "123" and "05" pass; "5" and "12" do not.
  return all_digits || (t.size() >= 2 && t[0] == '0' && t[1] >= '0' && t[1] <= '9');
}

// Where the description starts on a row of table words: at the first word with a letter, or
// further left over words close before it, except a quantity at the row's start.
float description_start(const ItemRefs& row, bool qty_right_of_desc) {
  std::size_t i = 0;
  while (i < row.size() && !holds_alphabetic(row[i]->text)) ++i;
  // A row with no letters starts from its first word.
  if (i == row.size()) i = 0;
  bool stepped = false;
  // Steps left over each word whose gap to the next word is below 0.8 of that next word's height.
  while (i > 0 && row[i]->x - right_edge(*row[i - 1]) < 0.8f * row[i]->height) {
    --i;
    stepped = true;
  }
  // Example: for "2" "Milk", the step reaches "2"; since it parses as a quantity and the quantity
  // column is not right of the description, the start returns to "Milk". A code such as "0123"
  // stays part of the description.
  if (stepped && i == 0 && !qty_right_of_desc && !looks_like_code(row[0]->text) &&
      parse_layout_quantity(row[0]->text)) {
    i = 1;
  }
  return row[i]->x;
}

// The quantity of a band from its amount, price and the quantity read in its quantity cell.
double band_quantity(std::int64_t amount, std::optional<std::int64_t> price,
                     std::optional<double> read) {
  // Example: price 250 and amount 500 give 2.0 from the amount. A read of 3 expects 750, within
  // the tolerance max(250, 200) = 250, so 3 is kept. A read of 20 expects 5000, over twice the
  // amount, so 2.0 is used instead.
  const bool priced = price && *price > 0;
  const double from_amount =
      priced ? round_to_thousandths(static_cast<double>(amount) / static_cast<double>(*price)) : 0;
  if (priced && read) {
    if (amount == 0) return 0;
    if (*read == 0) return from_amount;
    const std::int64_t expected = round_to_i64_saturating(static_cast<double>(*price) * *read);
    const std::int64_t tolerance = std::max<std::int64_t>(amount / 2, 200);
    if (saturating_abs(saturating_sub(expected, amount)) <= tolerance) return *read;
    // When neither value exceeds twice the other, the read quantity wins even outside the
    // tolerance.
    if (expected > saturating_mul(2, amount) || amount > saturating_mul(2, expected)) {
      return from_amount;  // the quantity cell was misread
    }
    return *read;
  }
  if (read) return *read;
  if (priced) return from_amount;
  // With no price and no read quantity, one unit is assumed, or zero for a zero amount.
  return amount == 0 ? 0 : 1;
}

struct BandContext {
  const LayoutGrid& grid;
  const GridProfile& profile;
  bool qty_right_of_desc;
};

// Reads one band into the layout read: its price, quantity, name and code.
void read_band(const BandContext& ctx, const ItemRefs& band, const MoneyToken& amount,
               LayoutRead& read) {
  const LayoutGrid& grid = ctx.grid;
  std::optional<std::int64_t> price;
  if (grid.price_x) {
    const auto prices = find_money_tokens(select(band, [&](const TextItem& it) {
      return grid.price_left < centre_x(it) && centre_x(it) < grid.amount_left;
    }));
    const MoneyToken* right = nullptr;
    for (const auto& token : prices) {
      // The >= makes a tie go to the later token, so the rightmost price wins.
      if (!right || token.centre_x >= right->centre_x) right = &token;
    }
    if (right) price = right->cents;
  }

  std::optional<double> qty;
  if (ctx.qty_right_of_desc) {
    // qty_x is set here, because qty_right_of_desc requires it. The quantity closest to the
    // quantity column, between the description's right edge and the price and amount columns,
    // wins.
    const float limit = std::min(grid.price_left, grid.amount_left);
    float best = 0;
    for (const TextItem* item : band) {
      const float cx = centre_x(*item);
      if (!(cx > grid.desc_right - 2 && cx < limit)) continue;
      const auto value = parse_layout_quantity(item->text);
      if (!value) continue;
      const float distance = std::fabs(cx - *grid.qty_x);
      if (!qty || distance < best) {
        qty = value;
        best = distance;
      }
    }
  } else {
    // The quantity cell is the word ending furthest right among those left of the description.
    const TextItem* cell = nullptr;
    for (const TextItem* item : band) {
      if (item->x > grid.left_x && right_edge(*item) < grid.desc_left - 1 &&
          (!cell || right_edge(*item) >= right_edge(*cell))) {
        cell = item;
      }
    }
    if (cell) qty = parse_layout_quantity(cell->text);
  }
  if (qty && !(*qty >= 0 && *qty < 100000)) qty.reset();

  // The word that gave the price is not the name's, even where a short price header aligned
  // right above wider prices puts its middle left of the description's right edge.
  auto is_the_price = [&](const TextItem& it) {
    return price && grid.price_left < centre_x(it) && centre_x(it) < grid.amount_left &&
           parse_layout_money(it.text) == price;
  };
  const auto rows = group_layout_rows(select(band, [&](const TextItem& it) {
    return centre_x(it) < grid.desc_right && it.x >= grid.desc_left - 4 && !is_the_price(it);
  }));
  // Pushed for every band, even those that return without an item below. So lines_per_item can
  // hold more entries than cart.items.
  read.lines_per_item.push_back(rows.size());
  std::optional<std::size_t> name_row;
  // Searches from the bottom, so the lowest row holding a word is the name row.
  for (std::size_t r = rows.size(); r-- > 0;) {
    if (row_has_word(rows[r])) {
      name_row = r;
      break;
    }
  }
  if (!name_row) return;

  std::string name;
  std::optional<std::string> code;
  // A single-line profile joins all word rows. A two-line profile takes the name row alone, with
  // the row above as a code when it has at most 30 code points and no space.
  if (!ctx.profile.two_line) {
    for (const auto& row : rows) {
      if (!row_has_word(row)) continue;
      if (!name.empty()) name += ' ';
      name += join_row(row);
    }
  } else {
    name = join_row(rows[*name_row]);
    if (*name_row > 0) {
      std::string above = join_row(rows[*name_row - 1]);
      if (count_code_points(above) <= 30 && above.find(' ') == std::string::npos) {
        code = std::move(above);
      }
    }
  }
  if (name.empty()) return;

  const TextItem& first = *rows[*name_row].front();
  // True when the name row's centre lies more than a quarter of its height below the amount's
  // centre.
  read.name_below.push_back(centre_y(first) - amount.centre_y > 0.25f * first.height);
  read.cart.items.push_back(
      CartItem{std::move(name), band_quantity(amount.cents, price, qty), price, amount.cents});
  // Pushed together with the item, so codes align index by index with cart.items.
  read.cart.codes.push_back(std::move(code));
}

}  // namespace

std::optional<LayoutRead> detect_screen_layout(const std::vector<TextItem>& items,
                                               const GridProfile& profile,
                                               std::optional<ImageSize> image_size) {
  const LayoutInput input = layout_detail::prepare_layout_input(items);
  auto header = layout_detail::find_header_grid(input, profile);
  if (!header) return std::nullopt;
  LayoutRead read;
  LayoutGrid& grid = read.grid;
  grid = *header;

  // Learned column edges replace the detected ones.
  const auto size = usable_size(image_size);
  std::optional<float> learned_desc_left;
  // Each learned fraction applies on its own. desc_left is held aside because it replaces the
  // median below.
  if (profile.learned && size) {
    const Learned& learned = *profile.learned;
    if (auto f = usable_fraction(learned.desc_right)) grid.desc_right = *f * size->width;
    if (auto f = usable_fraction(learned.price_left)) grid.price_left = *f * size->width;
    if (auto f = usable_fraction(learned.amount_left)) grid.amount_left = *f * size->width;
    if (auto f = usable_fraction(learned.desc_left)) learned_desc_left = *f * size->width;
  }

  // Example: header_y 100 and header_h 20 put the table top at 124.
  const float table_top = grid.header_y + 1.2f * grid.header_h;
  const ItemRefs table = select(input.items, [&](const TextItem& it) {
    return centre_y(it) > table_top && !layout_detail::below_table(it, grid.bottom_y) &&
           it.x > grid.left_x;
  });

  // The description's left edge: learned, else the median start of the description on the rows.
  const bool qty_right_of_desc = grid.qty_x && *grid.qty_x > grid.desc_x;
  if (learned_desc_left) {
    grid.desc_left = *learned_desc_left;
  } else {
    std::vector<float> starts;
    const auto desc_rows = group_layout_rows(select(table, [&](const TextItem& it) {
      return centre_x(it) < grid.desc_right && it.x > grid.left_x;
    }));
    for (const auto& row : desc_rows) {
      if (row_has_word(row)) starts.push_back(description_start(row, qty_right_of_desc));
    }
    // Falls back to the header's description edge when no row holds a word.
    grid.desc_left = starts.empty() ? grid.desc_left_edge : median(std::move(starts));
  }

  // One band per amount, from halfway to the amount above to halfway to the one below.
  auto amounts = find_money_tokens(
      select(table, [&](const TextItem& it) { return centre_x(it) > grid.amount_left; }));
  layout_detail::stable_sort_by_key(amounts, [](const MoneyToken& t) { return t.centre_y; });
  // The pitch sets only the last band's bottom. With a single amount it is 3 header heights.
  const float pitch = amounts.size() >= 2 ? median(column_gaps(amounts)) : 3 * grid.header_h;
  const BandContext ctx{grid, profile, qty_right_of_desc};
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    const float cy = amounts[i].centre_y;
    // Example: amounts at 200, 240 and 300 give gaps {40, 60} and pitch 60. The bands are
    // [table_top, 220), [220, 270) and [270, 330).
    const float top = i == 0 ? table_top : (amounts[i - 1].centre_y + cy) / 2;
    const float bottom =
        i + 1 < amounts.size() ? (cy + amounts[i + 1].centre_y) / 2 : cy + pitch / 2;
    const ItemRefs band = select(
        table, [&](const TextItem& it) { return top <= centre_y(it) && centre_y(it) < bottom; });
    read_band(ctx, band, amounts[i], read);
  }

  read.cart.total_cents = layout_detail::find_total_below(input, grid, profile);
  // The learned position is tried only when no total label below the table gave an amount.
  if (!read.cart.total_cents && profile.learned && profile.learned->total_at && size &&
      !input.items.empty()) {
    const auto [fx, fy] = *profile.learned->total_at;
    read.cart.total_cents =
        layout_detail::find_learned_total(input, fx * size->width, fy * size->height, size->height);
  }
  if (profile.qty_sum) read.cart.qty_sum = layout_detail::find_screen_counter(input, grid);
  // With require_total set, a read without a total is dropped entirely.
  if (profile.require_total && !read.cart.total_cents) return std::nullopt;
  return read;
}

void learn_header_keyword(std::span<const TextItem> header_items,
                          std::vector<std::string>& keywords, std::optional<float> column_x) {
  if (!column_x || header_items.empty()) return;
  const TextItem* nearest = nullptr;
  float best = 0;
  for (const TextItem& item : header_items) {
    const float distance = std::fabs(centre_x(item) - *column_x);
    // The header word whose centre is nearest the column wins; on a tie the first one is kept.
    if (!nearest || distance < best) {
      nearest = &item;
      best = distance;
    }
  }
  std::string letters = letters_only_lower(nearest->text);
  // Words of 2 letters or fewer, and words already listed, are not added; a new keyword goes to
  // the front of the list.
  if (count_code_points(letters) <= 2) return;
  if (std::find(keywords.begin(), keywords.end(), letters) != keywords.end()) return;
  keywords.insert(keywords.begin(), std::move(letters));
}

bool is_total_candidate(const TextItem& item, float y0, float x0) {
  // A candidate's top lies below y0, its text is money, and its centre lies left of x0.
  return item.y > y0 && parse_layout_money(item.text) && centre_x(item) < x0;
}

}  // namespace mercavo
