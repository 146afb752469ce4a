#pragma once
// The bodies of the web interface's support commands: writing a log line, filing an incident,
// listing the incidents.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/incident.hpp"
#include "support/support_state.hpp"

namespace mercavo {

inline constexpr std::size_t kMaxCodeLength = 60;
inline constexpr std::size_t kMaxTitleChars = 200;
inline constexpr std::size_t kMaxReasonChars = 4000;

// Logs the text at "WARN" or "ERROR" when the level is exactly one of them, else at "INFO".
void support_log(SupportState& state, std::string_view level, std::string_view text);

// Files an incident for the web interface: the code must be 1 to 60 characters of A-Z, 0-9 and
// "_" (else "Código inválido" and nothing happens); the title is cut to 200 characters and the
// reason to 4000 (whole characters). Returns the incident as report_incident gives it.
std::expected<Incident, std::string> support_fail(SupportState& state, std::string_view code,
                                                  std::string_view title, std::string_view human,
                                                  std::string_view reason, TextMap context);

// The support_fail command's result text: the incident as compact JSON.
std::string support_fail_json(const Incident& incident);

// The support_incidents command's result text: every incident, newest first, as a compact array.
std::string support_incidents_json(SupportState& state);

// The command argument "context" (nullptr when missing): an object whose values are all texts.
// Anything else fails with the argument error naming the command and the argument.
std::expected<TextMap, std::string> read_context_argument(const nlohmann::json* context);

}  // namespace mercavo
