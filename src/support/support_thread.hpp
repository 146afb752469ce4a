#pragma once
// Bringing the support store up, and the support thread: it reports every incident the backend
// has not accepted yet (connector_report_incident) and sends a heartbeat (connector_heartbeat)
// about every ten minutes, pausing 60 s between passes (120 s after a failure) and starting a pass
// at once when an incident is filed or resolved or the settings summary changes.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/json_value.hpp"
#include "support/incident.hpp"
#include "support/support_state.hpp"

namespace mercavo {

inline constexpr std::chrono::seconds kSupportPause{60};
inline constexpr std::chrono::seconds kSupportPauseAfterFailure{120};
inline constexpr std::chrono::seconds kHeartbeatEvery{600};
inline constexpr std::size_t kMaxSummaryLayoutBytes = 5500;

// Creates the store without its thread: makes the logs folder, removes the temporary files that
// saves into the data folder and its captures folder left behind when the program ended before
// finishing them, reads or makes the install id, loads incidents.json (a missing, unreadable,
// too large or bad file gives no incidents and is left as it is), deletes
// daily logs older than seven days and writes the start line "Connector {} iniciado · {}".
// Nothing here fails: each file problem is passed over.
std::shared_ptr<SupportState> open_support_store(
    const std::filesystem::path& data_folder,
    SupportServices services = SupportServices::from_system());

// open_support_store, then the support thread (detached; it holds its own reference). A thread
// that cannot be created throws std::system_error: the program cannot run without it.
std::shared_ptr<SupportState> start_support(
    const std::filesystem::path& data_folder,
    SupportServices services = SupportServices::from_system());

// Asks the support thread to end and waits, in real time, until it has left its loop (a backend
// call in flight runs to its end first). For tests; the program never stops the thread.
void stop_support(SupportState& state);

// The thread's body: run_support_thread, then the thread's end is signalled.
void support_thread_entry(std::shared_ptr<SupportState> state);
// The passes, until stop_support asks the thread to end.
void run_support_thread(SupportState& state);

// The settings summary of a config.json document: always the five keys layout, method, printer,
// program and ready.
ConfigSummary build_config_summary(const nlohmann::json& settings);
// Replaces the summary, forgets the last heartbeat (so the next pass sends one) and wakes the
// support thread.
void set_config_summary(SupportState& state, ConfigSummary summary);

// The request bodies (value form).
JsonValue incident_report_body(const std::string& install_id, const Incident& incident);
// Called with the store's mutex held.
JsonValue heartbeat_body(SupportState& state);

// A new random version 4 UUID: 36 lower-case characters.
std::string make_install_id(const SupportServices& services);

// The name of the oldest daily log that is kept: "connector-%Y-%m-%d.log" of seven days ago.
std::string log_cutoff_name(platform::Clock& clock);

}  // namespace mercavo
