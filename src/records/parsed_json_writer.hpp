#pragma once
// Writes a JSON value parsed by the reader back out through the program's own writer, so that a
// document received or read (the settings) is saved and summarised in the program's JSON forms:
// object members in ascending byte order of their keys, numbers in the writer's forms.

#include <cstddef>
#include <limits>

#include <nlohmann/json_fwd.hpp>

#include "records/json_writer.hpp"

namespace mercavo {

// Nesting deeper than this is not written (no document of the program comes near it).
inline constexpr std::size_t kMaxWrittenDepth = 512;

// Writes `value` at the writer's current position. Returns false, leaving the text cut short,
// when the writer's text grows beyond `max_bytes` or the value nests deeper than
// kMaxWrittenDepth; the caller then discards the text.
bool write_parsed_json(JsonWriter& writer, const nlohmann::json& value,
                       std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace mercavo
