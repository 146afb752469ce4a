/*
 * Produces the lines the cart parser reads: rows are trimmed, empty ones are dropped, and each
 * line is tested for holding a single table cell. When enough lines are single cells, the input is
 * taken to be a table read cell by cell, and the regrouping pass joins runs of cells into rows
 * with `join_cells`. A line counts as a name when it is a word or contains a space, and only names
 * may start or anchor a joined row.
 */
#include "cart_parse/cart_lines.hpp"

#include <variant>

#include "base/text.hpp"
#include "cart_parse/cart_words.hpp"
#include "cart_parse/money_tokens.hpp"

namespace mercavo {
namespace {

bool is_word(std::string_view line) {
  // A line is a word when `classify_number_token` returns WordToken. That happens when the line is
  // neither a long digit code nor readable as money or a quantity.
  return std::holds_alternative<WordToken>(classify_number_token(line));
}

bool has_space(std::string_view line) {
  return line.find(' ') != std::string_view::npos;
}

bool has_white_space(std::string_view line) {
  for (const Utf8Char& c : Utf8Chars(line)) {
    if (is_white_space(c.value)) return true;
  }
  return false;
}

std::string join_cells(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    if (k > from) out += "  ";
    out += lines[k];
  }
  return out;
}

}  // namespace

bool is_single_cell_line(std::string_view line) {
  // Text without any white space is a single cell. Text holding white space other than a plain
  // space, such as a tab, is also one cell unless it reads as a word.
  if (!has_white_space(line)) return true;
  return !has_space(line) && !is_word(line);
}

std::vector<std::string> cart_lines_from_rows(const std::vector<std::string>& rows) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  std::size_t singles = 0;
  for (const auto& row : rows) {
    const std::string_view line = trim_white_space(row);
    if (line.empty()) continue;
    lines.emplace_back(line);
    if (is_single_cell_line(line)) ++singles;
  }
  // Example: 5 lines with 3 single cells give 30 >= 30, so they are regrouped. 10 lines with 5
  // single cells give 50 < 60, so they are kept.
  if (lines.size() >= 4 && 10 * singles >= 6 * lines.size()) return regroup_cell_lines(lines);
  return lines;
}

std::vector<std::string> regroup_cell_lines(const std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  // Whether each line can open a row as a name: a word, or text holding a space.
  std::vector<bool> name_like(n);
  for (std::size_t k = 0; k < n; ++k) name_like[k] = is_word(lines[k]) || has_space(lines[k]);

  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < n) {
    if (name_like[i]) {
      std::size_t end = i + 1;
      // A single number between two names belongs to neither: take nothing.
      const bool next_but_one_is_name = i + 2 < n && name_like[i + 2];
      if (!next_but_one_is_name) {
        while (end < n && !name_like[end] && end - i <= 4) ++end;
      }
      out.push_back(join_cells(lines, i, end));
      i = end;
      continue;
    }
    // A number can open a row only when the next line is a name that is not a total, header or
    // payment word.
    if (i + 1 < n && name_like[i + 1] && !never_product_words().matches(lines[i + 1])) {
      std::size_t end = i + 2;
      while (end < n && !name_like[end] && end - i < 6) ++end;
      // At least one number must follow the name. Otherwise only the leading number is emitted
      // here, and the name starts its own row on the next pass.
      if (end - i >= 3) {
        out.push_back(join_cells(lines, i, end));
        i = end;
        continue;
      }
    }
    out.push_back(lines[i]);
    ++i;
  }
  return out;
}

}  // namespace mercavo
