/*
 * Checks and trims the inputs of the web interface's support commands before handing them to the
 * incident store and the log, and turns the store's results into compact JSON. A bad code or a bad
 * context argument is refused here, so nothing is logged or filed for it.
 */
#include "support/support_commands.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "support/incidents.hpp"

namespace mercavo {
namespace {

bool valid_code(std::string_view code) {
  // Both checks go byte by byte: the size counts bytes, and any non-ASCII byte fails.
  if (code.empty() || code.size() > kMaxCodeLength) return false;
  for (char c : code) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void support_log(SupportState& state, std::string_view level, std::string_view text) {
  // The match is exact, so a lowercase "warn" is logged at INFO.
  const std::string_view kept = level == "WARN" || level == "ERROR" ? level : "INFO";
  write_log_line(state, kept, text);
}

std::expected<Incident, std::string> support_fail(SupportState& state, std::string_view code,
                                                  std::string_view title, std::string_view human,
                                                  std::string_view reason, TextMap context) {
  // Checked before report_incident, which would otherwise log, save and wake the support thread
  // for a bad code.
  if (!valid_code(code)) return std::unexpected(std::string("Código inválido"));
  return report_incident(state, code, first_code_points(title, kMaxTitleChars), human,
                         first_code_points(reason, kMaxReasonChars), std::move(context));
}

std::string support_fail_json(const Incident& incident) {
  JsonWriter writer(JsonStyle::Compact, 1024);
  write_incident_json(writer, incident);
  return writer.take();
}

std::string support_incidents_json(SupportState& state) {
  return incidents_json(list_incidents(state), JsonStyle::Compact);
}

std::expected<TextMap, std::string> read_context_argument(const nlohmann::json* context) {
  constexpr std::string_view kError =
      "argumento `context` no válido para el comando `support_fail`: se esperaba un objeto "
      "cuyos valores sean textos";
  if (context == nullptr || !context->is_object()) return std::unexpected(std::string(kError));
  TextMap map;
  for (const auto& [key, value] : context->items()) {
    // One non-text value refuses the whole argument, and the map built so far is dropped.
    if (!value.is_string()) return std::unexpected(std::string(kError));
    map[key] = value.get<std::string>();
  }
  return map;
}

}  // namespace mercavo
