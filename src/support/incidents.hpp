#pragma once
// Support incidents: filing by code (a repeat of an open incident raises its count), resolving by
// code, listing, saving incidents.json, and the incidents' JSON forms.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "support/incident.hpp"
#include "support/support_state.hpp"

namespace mercavo {

inline constexpr std::string_view kFolioAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kIncidentLogLines = 20;
// The largest incidents.json read at start: far above what a hundred incidents take, so a larger
// file is damage and counts as unreadable (it is left as it is, and the list starts empty).
inline constexpr std::size_t kMaxIncidentsFileBytes = 8u << 20;

// Files a problem: logs "{code}: {reason}" at ERROR, stamps the context with "Connector" (program
// and system version) and "Equipo" (the computer's name, when known), then either merges into the
// open incident of that code (count + 1; reason, context, log and last_at replaced; sent cleared)
// or puts a new incident with a new folio at the front, keeping at most 100. Saves
// incidents.json, wakes the support thread and returns a copy of the incident. Never fails
// toward the caller.
Incident report_incident(SupportState& state, std::string_view code, std::string_view title,
                         std::string_view human, std::string_view reason, TextMap context);

// Resolves every open incident of the code. When any changed: saves, logs
// "{code}: se recuperó" at INFO and wakes the support thread; otherwise does nothing at all.
void resolve_incident(SupportState& state, std::string_view code);

// A copy of the whole list, newest first.
std::vector<Incident> list_incidents(SupportState& state);

// Writes the list to incidents.json with the whole-file replace, so that a crash during a save
// keeps the previous file. Called with the store's mutex held; a failure leaves the file behind
// the list until the next save and is not reported.
void save_incidents(SupportState& state);

// The incident as an object in the writer's style (pretty for the file, compact for commands).
void write_incident_json(JsonWriter& writer, const Incident& incident);
// The list as a JSON array in the given style.
std::string incidents_json(const std::vector<Incident>& incidents, JsonStyle style);
// A sorted text map as an object value.
JsonValue string_map_to_json(const TextMap& map);
// A log line as an object value of its three texts.
JsonValue log_line_to_json(const LogLine& line);

// Reads incidents.json's text: one JSON array of incidents, white space around it and nothing
// else. Each incident is read as soon as it is complete, so a wrong one ends the reading there;
// an incident of more than 20000 values, more than 1000 incidents, or nesting deeper than 64
// levels is refused ("el texto ..."). An incident is an object (all members but resolved_at
// required, unknown keys skipped, a known key given twice refused) or an array of its twelve values
// in field order; a log line likewise with its three texts. The error is the reader's text
// ("missing field `sent`", "duplicate field `code`", "invalid type: ...", "invalid length ...").
std::expected<std::vector<Incident>, std::string> read_incidents_text(std::string_view text);

// One log line's JSON text by the same rules.
std::expected<LogLine, std::string> read_log_line_text(std::string_view text);

}  // namespace mercavo
