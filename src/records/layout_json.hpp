#pragma once
// JSON forms of a detected table layout: a read's grid in the text styles (digits of the 32-bit
// values) and the layout read in the value form (digits of the widened values).

#include <optional>
#include <string_view>

#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "records/layout_grid.hpp"

namespace mercavo {

// Member `key` (normally "grid") holding the pretty LayoutGrid object, or null without a grid.
void write_layout_grid_pretty_json(JsonWriter& w, std::string_view key, const LayoutGrid* grid);
void write_layout_grid_pretty_json(JsonWriter& w, std::string_view key,
                                   const std::optional<LayoutGrid>& grid);

// Member `key` holding the compact LayoutGrid object, or null without a grid.
void write_layout_grid_json(JsonWriter& w, std::string_view key, const LayoutGrid* grid);
void write_layout_grid_json(JsonWriter& w, std::string_view key,
                            const std::optional<LayoutGrid>& grid);

// Value forms.
JsonValue layout_grid_to_json(const LayoutGrid& grid);
// The LayoutRead object, or null without a read.
JsonValue layout_read_to_json(const LayoutRead* read);
JsonValue layout_read_to_json(const std::optional<LayoutRead>& read);

}  // namespace mercavo
