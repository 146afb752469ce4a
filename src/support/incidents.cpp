/*
 * Records support incidents in the shared support state. Reporting logs the problem, stamps
 * context, and either updates the open incident with the same code or inserts a new one at the
 * front, capped at kMaxIncidents. Resolving closes every open incident with that code. Each change
 * clears `sent`, is written to incidents.json under the state mutex, and sets `wake` before the
 * support thread is notified. The JSON writers serialize incidents for that file and for the
 * state's other readers.
 */
#include "support/incidents.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/local_time_text.hpp"
#include "support/version.hpp"

namespace mercavo {
namespace {

std::string make_folio(const SupportServices& services) {
  std::string folio = "R-";
  // Each of the 4 random bytes picks one character by its value modulo the alphabet's size.
  for (std::byte b : fill_random_bytes(services, 4)) {
    folio.push_back(kFolioAlphabet[std::to_integer<unsigned>(b) % kFolioAlphabet.size()]);
  }
  return folio;
}

std::string now_rfc3339(const SupportState& state) {
  return format_rfc3339(state.services.clock->local_now());
}

void wake_support_thread(SupportState& state) {
  state.wake_cv.notify_all();
}

}  // namespace

Incident report_incident(SupportState& state, std::string_view code, std::string_view title,
                         std::string_view human, std::string_view reason, TextMap context) {
  // The log line, the context facts and the time are produced before state.mutex is taken;
  // write_log_line is called outside the lock here and in resolve_incident.
  write_log_line(state, "ERROR", fmt::format("{}: {}", code, reason));
  // "Connector" always overwrites a caller-supplied entry of the same key. "Equipo" is set only
  // when a computer name is found, otherwise the caller's value, if any, stays.
  context["Connector"] =
      fmt::format("{} · {}", program_version(), get_windows_version_text(*state.services.system));
  if (auto name = computer_name(*state.services.env)) context["Equipo"] = *name;
  const std::string now = now_rfc3339(state);

  Incident result;
  {
    std::lock_guard lock(state.mutex);
    // Copies the newest kIncidentLogLines of the tail: a tail of 25 with a limit of 20 gives from
    // = 5, and a shorter tail is copied whole.
    const std::size_t from =
        state.log_tail.size() > kIncidentLogLines ? state.log_tail.size() - kIncidentLogLines : 0;
    std::vector<LogLine> log(state.log_tail.begin() + static_cast<std::ptrdiff_t>(from),
                             state.log_tail.end());
    // Only an open incident matches, so a resolved one with the same code stays as history and the
    // new report starts a fresh incident with a new folio.
    auto open = std::find_if(state.incidents.begin(), state.incidents.end(),
                             [&](const Incident& i) { return i.code == code && i.open(); });
    if (open != state.incidents.end()) {
      // A u32 count that has reached its top stays there rather than starting again at 0.
      if (open->count != UINT32_MAX) ++open->count;
      open->last_at = now;
      open->reason = std::string(reason);
      open->context = std::move(context);
      open->log = std::move(log);
      // Any update marks the incident as not yet accepted by the backend in its new state.
      open->sent = false;
      result = *open;
    } else {
      Incident fresh;
      fresh.folio = make_folio(state.services);
      fresh.code = std::string(code);
      fresh.title = std::string(title);
      fresh.human = std::string(human);
      fresh.reason = std::string(reason);
      fresh.context = std::move(context);
      fresh.log = std::move(log);
      fresh.count = 1;
      fresh.first_at = now;
      fresh.last_at = now;
      // `result` takes its copy before `fresh` is moved into the list.
      result = fresh;
      // Newest first; resizing drops the oldest entries from the back.
      state.incidents.insert(state.incidents.begin(), std::move(fresh));
      if (state.incidents.size() > kMaxIncidents) state.incidents.resize(kMaxIncidents);
    }
    save_incidents(state);
    // Set under the lock before notify_all, so a waiter that checks `wake` under the same mutex
    // sees it.
    state.wake = true;
  }
  wake_support_thread(state);
  return result;
}

void resolve_incident(SupportState& state, std::string_view code) {
  bool changed = false;
  {
    std::lock_guard lock(state.mutex);
    for (Incident& incident : state.incidents) {
      // Every open incident with this code is resolved, not just the first.
      if (incident.code != code || !incident.open()) continue;
      incident.resolved_at = now_rfc3339(state);
      incident.sent = false;
      changed = true;
    }
    // Nothing open with this code: no save, no log line and no wake.
    if (!changed) return;
    save_incidents(state);
    state.wake = true;
  }
  write_log_line(state, "INFO", fmt::format("{}: se recuperó", code));
  wake_support_thread(state);
}

std::vector<Incident> list_incidents(SupportState& state) {
  std::lock_guard lock(state.mutex);
  return state.incidents;
}

// Called with state.mutex held by both report_incident and resolve_incident. The write's result is
// discarded, so a failed save is not reported to them.
void save_incidents(SupportState& state) {
  (void)state.services.files->replace_file(state.data_folder / "incidents.json",
                                           incidents_json(state.incidents, JsonStyle::Pretty));
}

void write_incident_json(JsonWriter& w, const Incident& incident) {
  w.begin_object();
  w.member_text("folio", incident.folio);
  w.member_text("code", incident.code);
  w.member_text("title", incident.title);
  w.member_text("human", incident.human);
  w.member_text("reason", incident.reason);
  w.begin_object_member("context");
  for (const auto& [key, value] : incident.context) w.member_text(key, value);
  w.end_object();
  w.begin_array_member("log");
  for (const LogLine& line : incident.log) {
    w.begin_object();
    w.member_text("at", line.at);
    w.member_text("level", line.level);
    w.member_text("text", line.text);
    w.end_object();
  }
  w.end_array();
  w.member_u64("count", incident.count);
  w.member_text("first_at", incident.first_at);
  w.member_text("last_at", incident.last_at);
  w.member_text("resolved_at", incident.resolved_at);
  w.member_bool("sent", incident.sent);
  w.end_object();
}

std::string incidents_json(const std::vector<Incident>& incidents, JsonStyle style) {
  JsonWriter w(style, 512 * (incidents.size() + 1));
  w.begin_array();
  for (const Incident& incident : incidents) write_incident_json(w, incident);
  w.end_array();
  return w.take();
}

// Members follow the map's key order, which is byte order.
JsonValue string_map_to_json(const TextMap& map) {
  JsonValue obj = JsonValue::object();
  for (const auto& [key, value] : map) put_text_field(obj, key, value);
  return obj;
}

JsonValue log_line_to_json(const LogLine& line) {
  JsonValue obj = JsonValue::object();
  put_text_field(obj, "at", line.at);
  put_text_field(obj, "level", line.level);
  put_text_field(obj, "text", line.text);
  return obj;
}

}  // namespace mercavo
