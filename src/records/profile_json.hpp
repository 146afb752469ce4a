#pragma once
// JSON forms of a parse profile and its learned layout: the value form for writing, and the
// readers for the settings file's layout and the calibration preview's profile argument.
//
// Readers accept an object (members in any order, unknown keys skipped, keys compared byte for
// byte) or an array in field order. A key given twice in the text counts once, with its last
// value: the parsed JSON value already holds each key once. Errors follow the wording of the
// JSON reader: "invalid type: <found>, expected struct Learned", "invalid length N, expected
// fewer elements in array", and so on.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "records/json_value.hpp"
#include "records/profile.hpp"

namespace mercavo {

// What the reader found, in the wording of its error texts: "null", "integer `5`", "string
// \"a\"", "sequence", "map".
std::string describe_json_found(const nlohmann::json& value);

// A JSON number narrowed to 32 bits ("invalid type: ..., expected f32" for anything else). A
// number beyond the 32-bit range is refused rather than turned into an infinity.
std::expected<float, std::string> read_json_f32(const nlohmann::json& value);

// Value forms.
JsonValue grid_profile_to_json(const GridProfile& profile);
// Member "learned": null or the Learned object.
void put_learned_field(JsonValue& obj, const std::optional<Learned>& learned);
// Member "total_at": null or the array of x then y, widened.
void put_total_at_field(JsonValue& obj, const std::optional<std::pair<float, float>>& total_at);

// null gives none; an object or an array gives the layout, missing members at their defaults.
std::expected<std::optional<Learned>, std::string> read_learned(const nlohmann::json& value);

// Missing members take the built-in generic profile's values.
std::expected<GridProfile, std::string> read_grid_profile(const nlohmann::json& value);

// Parse the text, then read. A text that is not JSON gives the parser's message.
std::expected<std::optional<Learned>, std::string> read_learned_text(std::string_view text);
std::expected<GridProfile, std::string> read_grid_profile_text(std::string_view text);

}  // namespace mercavo
