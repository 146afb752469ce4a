#pragma once
// Reading the backend's answers member by member and by type: a member of an unexpected type
// counts as absent, and an answer that is not an object has no members at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mercavo {

// The member, or null when absent or the answer is no object.
const nlohmann::json* answer_member(const nlohmann::json& answer, std::string_view name);

std::optional<std::string> answer_text(const nlohmann::json& answer, std::string_view name);
std::optional<bool> answer_bool(const nlohmann::json& answer, std::string_view name);
// An integer within the signed 64-bit range (a fraction or an exponent form is no integer).
std::optional<std::int64_t> answer_i64(const nlohmann::json& answer, std::string_view name);

// When `linked` is exactly false: the reason ("unknown" when `reason` is absent or no text).
std::optional<std::string> answer_unlink_reason(const nlohmann::json& answer);

}  // namespace mercavo
