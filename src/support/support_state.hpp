#pragma once
// The support store: the one shared record of the program's support data (data folder, install
// id, the newest log lines, the incidents, the settings summary and the support thread's timing),
// behind one mutex with one condition variable. Shared by reference counting with every thread
// that logs or files incidents; created by start_support.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/random_source.hpp"
#include "platform/secret_protection.hpp"
#include "platform/system_info.hpp"
#include "support/backend_client.hpp"
#include "support/incident.hpp"

namespace mercavo {

// The settings summary carried by the heartbeat: text keys to text values, in byte order.
using ConfigSummary = TextMap;

// What the support code reaches the system through. The default is the real system with the
// backend of backend_settings(); tests put fakes or a loopback backend in.
struct SupportServices {
  platform::Clock* clock = &platform::system_clock();
  platform::FileSystem* files = &platform::system_files();
  platform::Environment* env = &platform::system_environment();
  platform::RandomSource* random = &platform::system_random();
  platform::SystemInfo* system = &platform::system_info();
  // Protects the link token and the LAN secret in link.json.
  platform::SecretProtection* secrets = &platform::system_secret_protection();
  Backend backend;

  static SupportServices from_system();
};

inline constexpr std::size_t kLogTailSize = 40;
inline constexpr std::size_t kMaxIncidents = 100;

struct SupportState {
  SupportState(std::filesystem::path folder, SupportServices svc)
      : data_folder(std::move(folder)), services(std::move(svc)) {}

  // Fixed at creation; read without the lock.
  const std::filesystem::path data_folder;
  const SupportServices services;

  // Guards every field below. Held only for short steps, never during a backend call.
  std::mutex mutex;
  // The support thread waits on it; every waker notifies all after releasing the mutex.
  std::condition_variable wake_cv;

  std::string install_id;
  std::deque<LogLine> log_tail;                   // oldest first, at most kLogTailSize
  std::vector<Incident> incidents;                // newest first, at most kMaxIncidents
  std::optional<std::int64_t> last_heartbeat_ms;  // steady milliseconds of the last accepted one
  ConfigSummary config_summary;
  bool wake = true;          // asks the support thread for a pass at once
  std::uint64_t passes = 0;  // passes the support thread has started (diagnostics, tests)

  // The support thread's stop signal and its end (tests end the thread; the program never does).
  bool stop_requested = false;
  bool thread_running = false;
  std::condition_variable thread_ended_cv;
};

// Writes one entry to the day's log file "logs/connector-%Y-%m-%d.log" of the data folder (local
// date of the entry) and to the in-memory tail: "{at} {level:<5} {text}\n", every line feed of the
// text replaced by a space. Never fails toward the caller: an entry that cannot be written to the
// file still reaches the tail. The logs folder must exist; only the day's file is created here.
void write_log_line(SupportState& state, std::string_view level, std::string_view text);

// A copy of the log tail, oldest first.
std::vector<LogLine> log_tail(SupportState& state);

// The value of the system's version record, as valid UTF-8; "" when it cannot be read or is
// longer than the record's 127-unit buffer.
std::string read_hklm_value(platform::SystemInfo& system, std::string_view name);

// "{product} {display version} (build {n})", trimmed: "Windows 11 Pro 23H2 (build 22631)". A
// build of 22000 or more shows "Windows 11" for "Windows 10"; an unreadable build is 0.
std::string get_windows_version_text(platform::SystemInfo& system);

// n random bytes. Should the system's generator fail, bytes drawn from the clock stand in: the
// callers (install id, folios) need distinct values, not secrets.
std::vector<std::byte> fill_random_bytes(const SupportServices& services, std::size_t n);

// The computer's name: COMPUTERNAME when set (and valid UTF-8), else the host name.
std::optional<std::string> computer_name(platform::Environment& env);

}  // namespace mercavo
