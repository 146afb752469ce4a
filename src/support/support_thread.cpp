#include "support/support_thread.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/parsed_json_writer.hpp"
#include "support/incidents.hpp"
#include "support/version.hpp"

namespace mercavo {
namespace {

using json = nlohmann::json;

const json* find_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_or_empty_at(const json& doc, std::string_view outer, std::string_view inner) {
  const json* o = find_member(doc, outer);
  const json* v = o ? find_member(*o, inner) : nullptr;
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// The incident is still as it was reported. The count takes part too: two reports within one
// millisecond share last_at, and the second must not be taken as sent.
bool same_state(const Incident& a, const Incident& b) {
  return a.folio == b.folio && a.last_at == b.last_at && a.resolved_at == b.resolved_at &&
         a.count == b.count;
}

// Reports the copies in order; false at the first failure (the rest wait for a later pass).
bool report_unsent(SupportState& state, const std::vector<Incident>& unsent,
                   const std::string& install_id) {
  for (const Incident& copy : unsent) {
    const std::string body = incident_report_body(install_id, copy).to_compact();
    auto answer = call_support_rpc(state.services.backend, "connector_report_incident", body);
    if (!answer) {
      write_log_line(state, "WARN",
                     fmt::format("No se pudo mandar la incidencia {} a Mercavo: {}", copy.folio,
                                 answer.error()));
      return false;
    }
    std::lock_guard lock(state.mutex);
    // An incident that changed while its report was in flight stays unsent: it goes again.
    for (Incident& incident : state.incidents) {
      if (same_state(incident, copy)) {
        incident.sent = true;
        break;
      }
    }
    save_incidents(state);
  }
  return true;
}

// Sends the heartbeat when it is due; false when it was due and failed.
bool heartbeat_if_due(SupportState& state) {
  std::string body;
  {
    std::lock_guard lock(state.mutex);
    const std::int64_t now = state.services.clock->steady_ms();
    if (state.last_heartbeat_ms &&
        (now - *state.last_heartbeat_ms) / 1000 < kHeartbeatEvery.count()) {
      return true;
    }
    body = heartbeat_body(state).to_compact();
  }
  auto answer = call_support_rpc(state.services.backend, "connector_heartbeat", body);
  if (!answer) {
    write_log_line(state, "WARN",
                   fmt::format("Latido a Mercavo sin respuesta: {}", answer.error()));
    return false;
  }
  std::lock_guard lock(state.mutex);
  state.last_heartbeat_ms = state.services.clock->steady_ms();
  return true;
}

}  // namespace

JsonValue incident_report_body(const std::string& install_id, const Incident& incident) {
  JsonValue body = JsonValue::object();
  put_text_field(body, "p_install", install_id);
  put_text_field(body, "p_folio", incident.folio);
  put_text_field(body, "p_code", incident.code);
  put_text_field(body, "p_title", incident.title);
  put_text_field(body, "p_reason", incident.reason);
  body.set("p_context", string_map_to_json(incident.context));
  JsonValue log = JsonValue::array();
  for (const LogLine& line : incident.log) log.push_back(log_line_to_json(line));
  body.set("p_log", std::move(log));
  put_u32_field(body, "p_count", incident.count);
  put_text_field(body, "p_first", incident.first_at);
  put_text_field(body, "p_last", incident.last_at);
  put_optional_text_field(body, "p_resolved", incident.resolved_at);
  return body;
}

JsonValue heartbeat_body(SupportState& state) {
  TextMap info;
  for (const auto& [key, value] : state.config_summary) {
    if (key != "ready") info[key] = value;
  }
  const bool problem = std::any_of(state.incidents.begin(), state.incidents.end(),
                                   [](const Incident& i) { return i.open(); });
  auto ready = state.config_summary.find("ready");
  const bool is_ready = ready != state.config_summary.end() && ready->second == "true";
  info["status"] = problem ? "problem" : is_ready ? "ok" : "setup";
  info["version"] = std::string(program_version());
  info["windows"] = get_windows_version_text(*state.services.system);
  if (auto name = computer_name(*state.services.env)) info["computer"] = *name;

  JsonValue body = JsonValue::object();
  put_text_field(body, "p_install", state.install_id);
  body.set("p_info", string_map_to_json(info));
  return body;
}

void run_support_thread(SupportState& state) {
  platform::Clock& clock = *state.services.clock;
  for (;;) {
    std::vector<Incident> unsent;
    std::string install_id;
    {
      std::lock_guard lock(state.mutex);
      if (state.stop_requested) return;
      state.wake = false;
      ++state.passes;
      for (const Incident& incident : state.incidents) {
        if (!incident.sent) unsent.push_back(incident);
      }
      install_id = state.install_id;
    }

    bool failed = !report_unsent(state, unsent, install_id);
    failed = !heartbeat_if_due(state) || failed;

    std::unique_lock lock(state.mutex);
    const auto pause = failed ? kSupportPauseAfterFailure : kSupportPause;
    clock.wait_for(lock, state.wake_cv, pause, [&] { return state.wake || state.stop_requested; });
  }
}

ConfigSummary build_config_summary(const json& settings) {
  ConfigSummary summary;
  std::string layout;
  if (const json* value = find_member(settings, "layout"); value != nullptr && value->is_object()) {
    JsonWriter writer(JsonStyle::Compact, 1024);
    if (write_parsed_json(writer, *value, kMaxSummaryLayoutBytes)) layout = writer.take();
  }
  summary["layout"] = std::move(layout);
  summary["method"] = text_or_empty_at(settings, "method", "title");
  summary["printer"] = text_or_empty_at(settings, "printer", "label");
  summary["program"] = text_or_empty_at(settings, "program", "label");
  const json* ready = find_member(settings, "ready");
  summary["ready"] =
      ready != nullptr && ready->is_boolean() && ready->get<bool>() ? "true" : "false";
  return summary;
}

void set_config_summary(SupportState& state, ConfigSummary summary) {
  {
    std::lock_guard lock(state.mutex);
    state.config_summary = std::move(summary);
    state.last_heartbeat_ms.reset();
    state.wake = true;
  }
  state.wake_cv.notify_all();
}

}  // namespace mercavo
