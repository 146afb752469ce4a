#pragma once
// The lines the cart parser reads: rows trimmed, empty ones dropped, and one-cell-per-line
// input (a table read cell by cell) regrouped into table rows.

#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

// A line holding one table cell: no white space at all, or white space but no space
// character while not being a word (a number or a code broken by a tab, say).
bool is_single_cell_line(std::string_view line);

// Every row trimmed of white space, empty rows dropped; when there are at least 4 lines and at
// least 60% of them are single cells, regrouped with `regroup_cell_lines`.
std::vector<std::string> cart_lines_from_rows(const std::vector<std::string>& rows);

// Joins one-cell lines into table rows, cells separated by two spaces: a name takes the numbers
// after it (at most 5 cells in all), and a number followed by a name and at least one more number
// starts a row with them (at most 6 cells). So 2, Coca Cola, 15.00, 30.00 becomes one row, and a
// lone number never swallows a name that has no prices after it.
std::vector<std::string> regroup_cell_lines(const std::vector<std::string>& lines);

}  // namespace mercavo
