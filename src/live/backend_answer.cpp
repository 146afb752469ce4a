/*
 * Typed getters over a backend JSON answer, all built on answer_member. An answer that is not an
 * object, or a member of another type, reads as none.
 */
#include "live/backend_answer.hpp"

#include <limits>

namespace mercavo {

const nlohmann::json* answer_member(const nlohmann::json& answer, std::string_view name) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find(name);
  return it == answer.end() ? nullptr : &*it;
}

std::optional<std::string> answer_text(const nlohmann::json& answer, std::string_view name) {
  const nlohmann::json* m = answer_member(answer, name);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<bool> answer_bool(const nlohmann::json& answer, std::string_view name) {
  const nlohmann::json* m = answer_member(answer, name);
  if (m == nullptr || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<std::int64_t> answer_i64(const nlohmann::json& answer, std::string_view name) {
  const nlohmann::json* m = answer_member(answer, name);
  if (m == nullptr) return std::nullopt;
  // Non-negative integers are held as unsigned. A value above the int64 maximum, such as 2^63,
  // gives none rather than wrapping to a negative number.
  if (m->is_number_unsigned()) {
    const auto v = m->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
  }
  if (m->is_number_integer()) return m->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> answer_unlink_reason(const nlohmann::json& answer) {
  // answer_bool gives none for a missing or non-boolean member, and none compares unequal to
  // false, so only a literal false passes.
  if (answer_bool(answer, "linked") != false) return std::nullopt;
  return answer_text(answer, "reason").value_or("unknown");
}

}  // namespace mercavo
