#pragma once
// Parsing JSON text from outside (backend answers) into a tree whose cost is bounded: the text,
// the nesting and the number of values are all limited before anything is built past them, so
// an answer that fits the transfer cap cannot still cost hundreds of megabytes once parsed.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mercavo {

struct JsonLimits {
  std::size_t max_bytes = 10u << 20;  // the text itself
  std::size_t max_depth = 64;         // arrays and objects inside one another
  std::size_t max_values = 100'000;   // values and object keys, containers included
};

// The text as one JSON value (strict: nothing but white space around it), or a Spanish text
// saying why not: "no es JSON válido", "pasa de N bytes", "anida más de N niveles",
// "tiene más de N valores".
std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text,
                                                              const JsonLimits& limits = {});

}  // namespace mercavo
