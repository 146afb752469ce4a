/*
 * Turns one capture's words into a proposed table profile. learn_calibration starts from a
 * built-in profile, finds the header and adds the header row's words to the column keyword lists.
 * It then runs detection twice: the first run decides whether names take two lines. The second
 * run, with that flag and no total required, decides require_total and gives the grid stored as
 * picture fractions. That read is then checked and summed up in one sentence.
 */
#include "layout/calibration_learning.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "layout/calibration_check.hpp"
#include "layout/layout_text.hpp"
#include "layout/screen_layout.hpp"
#include "records/builtin_profiles.hpp"

namespace mercavo {
namespace {

constexpr std::string_view kNoHeaderNote =
    "No encontramos el encabezado de la tabla (Cant, Descripción, Precio, Importe). Abre una "
    "venta con 2 a 4 productos y vuelve a calibrar.";
constexpr std::string_view kNoProductsNote =
    "Encontramos el encabezado pero no los productos. Revisa que la venta tenga productos.";

// Raises a value below `low` to it and lowers one above `high` to it; a NaN stays NaN.
float clamp_keep_nan(float value, float low, float high) {
  // A NaN compares false both ways, so it falls through unchanged.
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

std::optional<float> divided(const std::optional<float>& value, float by) {
  if (!value) return std::nullopt;
  return *value / by;
}

}  // namespace

std::vector<TextItem> header_row_words(const std::vector<TextItem>& words,
                                       const LayoutGrid& header) {
  // Example: a header at y 100 and 20 high takes words whose centres lie strictly between 90 and
  // 130.
  const float middle = header.header_y + header.header_h / 2;
  // At least 8 pixels, so a header only 4 high still reaches 8 either side.
  const float reach = std::max(header.header_h, 8.0f);
  std::vector<TextItem> row;
  for (const TextItem& word : words) {
    if (std::fabs(centre_y(word) - middle) < reach) row.push_back(word);
  }
  return row;
}

bool names_take_two_lines(const std::vector<std::uint64_t>& lines_per_item,
                          const std::vector<bool>& name_below) {
  const std::size_t n = lines_per_item.size();
  const std::size_t m = std::min(n, name_below.size());
  std::size_t two_line = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (lines_per_item[i] >= 2 || name_below[i]) ++two_line;
  }
  // A strict majority over all bands: with 4 bands, 2 two-line ones are not enough, but 3 are.
  return n > 0 && 2 * two_line > n;
}

Learned learned_from_grid(const LayoutGrid& grid, float width, float height) {
  Learned learned;
  learned.header_y = grid.header_y / height;
  learned.qty_x = divided(grid.qty_x, width);
  learned.desc_x = grid.desc_x / width;
  learned.price_x = divided(grid.price_x, width);
  learned.amount_x = grid.amount_x / width;
  learned.desc_left = clamp_keep_nan(grid.desc_left / width, 0.02f, 0.9f);
  learned.desc_right = clamp_keep_nan(grid.desc_right / width, 0.1f, 0.95f);
  // price_left is set only when there is a price column; otherwise it stays as constructed.
  if (grid.price_x) learned.price_left = clamp_keep_nan(grid.price_left / width, 0.1f, 0.95f);
  learned.amount_left = clamp_keep_nan(grid.amount_left / width, 0.2f, 0.98f);
  return learned;
}

std::string calibration_note(const std::optional<LayoutRead>& read,
                             const CalibrationCheck& checks) {
  // No read, or a read without items, gives the no-products note even though a header was found.
  if (!read || read->cart.items.empty()) return std::string(kNoProductsNote);
  const std::size_t n = read->cart.items.size();
  const std::optional<std::int64_t>& total = read->cart.total_cents;
  if (checks.status == "ok") {
    return fmt::format("Todo cuadra: {} productos y total {}.", n,
                       total ? format_money_cents(*total) : std::string());
  }
  return fmt::format("Leímos {} productos{}. Revisa los avisos abajo.", n,
                     total ? " y el total" : "; elige cuál es el total");
}

CalibrationResult learn_calibration(std::string_view program, const std::vector<TextItem>& words,
                                    float width, float height) {
  // Cleared so that the learned part comes only from this capture: it is set at the end, or left
  // empty without a header.
  GridProfile profile = program == "sicar" ? build_sicar_profile() : build_generic_profile();
  profile.learned.reset();

  CalibrationResult result;
  const std::optional<LayoutGrid> header = find_table_header(words, profile);
  if (!header) {
    // A missing cart gives status "error" with the no-table message.
    result.checks = check_calibration(std::nullopt);
    result.profile = std::move(profile);
    result.note = std::string(kNoHeaderNote);
    return result;
  }

  // The header words become keywords first: both detections below use the enlarged lists.
  const std::vector<TextItem> header_row = header_row_words(words, *header);
  learn_header_keyword(header_row, profile.qty_kw, header->qty_x);
  learn_header_keyword(header_row, profile.desc_kw, header->desc_x);
  learn_header_keyword(header_row, profile.price_kw, header->price_x);
  learn_header_keyword(header_row, profile.amount_kw, header->amount_x);

  const ImageSize size{width, height};
  profile.two_line = false;
  if (const std::optional<LayoutRead> first = detect_screen_layout(words, profile, size)) {
    // If the first detection finds nothing, two_line stays false.
    profile.two_line = names_take_two_lines(first->lines_per_item, first->name_below);
  }

  // The second run does not require a total; require_total is then set only if that run found one.
  profile.require_total = false;
  std::optional<LayoutRead> second = detect_screen_layout(words, profile, size);
  profile.require_total = second && second->cart.total_cents.has_value();
  // Without a second read, the header's own grid is learned instead.
  const LayoutGrid& grid = second ? second->grid : *header;
  profile.learned = learned_from_grid(grid, width, height);

  result.checks =
      check_calibration(second ? std::optional<Cart>(second->cart) : std::optional<Cart>());
  // Candidates are searched below the header's position even when detection failed.
  result.total_candidates = find_total_candidates(words, header->header_y, width, height);
  result.note = calibration_note(second, result.checks);
  for (const TextItem& word : header_row) result.header.push_back(word.text);
  result.profile = std::move(profile);
  // The read is moved last, after calibration_note has used it.
  result.read = std::move(second);
  return result;
}

}  // namespace mercavo
