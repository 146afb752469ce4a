/*
 * Opens the support store and runs its background thread. open_support_store prepares the data
 * folder (the logs folder, leftover temporaries, the install id and the saved incidents), builds
 * the shared state, removes old daily logs and logs the start line. start_support then launches a
 * detached thread on that state. The thread_running flag, guarded by the mutex, and
 * thread_ended_cv form the handshake by which stop_support waits for the thread to end.
 */
#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"
#include "support/incidents.hpp"
#include "support/local_time_text.hpp"
#include "support/support_thread.hpp"
#include "support/version.hpp"

namespace mercavo {
namespace {

constexpr std::int64_t kKeepLogsMs = 604800LL * 1000;  // seven days
constexpr std::string_view kLogPrefix = "connector-";

std::string read_or_make_install_id(const std::filesystem::path& folder,
                                    const SupportServices& services) {
  const std::filesystem::path file = folder / "install-id";
  // The id is 36 bytes: a longer file is damage and is not read whole.
  if (auto text = services.files->read_file_up_to(file, 4096)) {
    const std::string_view id = trim_white_space(*text);
    // After trimming, any text other than exactly 36 bytes counts as missing, and a new id is made
    // and written.
    if (id.size() == 36) return std::string(id);
  }
  std::string id = make_install_id(services);
  (void)services.files->replace_file(file, id);  // a failure only means a new id next start
  return id;
}

std::vector<Incident> load_incidents(const std::filesystem::path& folder,
                                     const SupportServices& services) {
  auto text = services.files->read_file_up_to(folder / "incidents.json", kMaxIncidentsFileBytes);
  if (!text) return {};
  auto incidents = read_incidents_text(*text);
  if (!incidents) return {};  // the file stays as it is until the next save replaces it
  return std::move(*incidents);
}

void delete_old_logs(SupportState& state) {
  const std::string cutoff = log_cutoff_name(*state.services.clock);
  const std::filesystem::path logs = state.data_folder / "logs";
  auto names = state.services.files->list_directory(logs);
  if (!names) return;
  for (const std::string& name : *names) {
    // A name that is not valid text is left alone, as is anything not of the program's own.
    if (name.size() < kLogPrefix.size() || !name.starts_with(kLogPrefix)) continue;
    // Names are compared as text with the cutoff name; because the date is zero-padded
    // year-month-day, text order is date order, and the log of the cutoff day itself is not below
    // it and stays.
    if (to_valid_utf8(name) != name || !(name < cutoff)) continue;
    (void)state.services.files->remove_file(logs / name);
  }
}

}  // namespace

std::string make_install_id(const SupportServices& services) {
  std::vector<std::byte> b = fill_random_bytes(services, 16);
  b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};
  b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};
  std::string hex;
  // Sixteen bytes give 32 hex digits, plus a hyphen before bytes 4, 6, 8 and 10, for the 36
  // characters that read_or_make_install_id accepts.
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex.push_back('-');
    hex += fmt::format("{:02x}", std::to_integer<unsigned>(b[i]));
  }
  return hex;
}

std::string log_cutoff_name(platform::Clock& clock) {
  // Seven days back from now, taken as a local date, so only logs dated before that day are
  // removed.
  const platform::LocalTime then = clock.local_time(clock.unix_ms() - kKeepLogsMs);
  return fmt::format("connector-{}.log", format_log_date(then));
}

std::shared_ptr<SupportState> open_support_store(const std::filesystem::path& data_folder,
                                                 SupportServices services) {
  (void)services.files->create_directories(data_folder / "logs");
  // Saves cut short by a crash leave their temporary files behind; this start cleans them up.
  services.files->remove_stale_temporaries(data_folder);
  services.files->remove_stale_temporaries(data_folder / "captures");
  std::string install_id = read_or_make_install_id(data_folder, services);
  std::vector<Incident> incidents = load_incidents(data_folder, services);

  auto state = std::make_shared<SupportState>(data_folder, std::move(services));
  state->install_id = std::move(install_id);
  state->incidents = std::move(incidents);

  delete_old_logs(*state);
  write_log_line(*state, "INFO",
                 fmt::format("Connector {} iniciado · {}", program_version(),
                             get_windows_version_text(*state->services.system)));
  return state;
}

std::shared_ptr<SupportState> start_support(const std::filesystem::path& data_folder,
                                            SupportServices services) {
  std::shared_ptr<SupportState> state = open_support_store(data_folder, std::move(services));
  {
    std::lock_guard lock(state->mutex);
    // Set before the thread exists, so a stop_support called at once still waits for the thread to
    // clear it.
    state->thread_running = true;
  }
  try {
    std::thread(support_thread_entry, state).detach();
  } catch (...) {
    std::lock_guard lock(state->mutex);
    // Cleared when the thread could not be made, so a later stop_support does not wait forever.
    state->thread_running = false;
    throw;
  }
  return state;
}

void stop_support(SupportState& state) {
  std::unique_lock lock(state.mutex);
  state.stop_requested = true;
  // Released before notifying, so the woken thread can take the mutex at once.
  lock.unlock();
  state.wake_cv.notify_all();
  lock.lock();
  state.thread_ended_cv.wait(lock, [&] { return !state.thread_running; });
}

// Takes the shared pointer by value, so the state outlives any caller while the detached thread
// runs.
void support_thread_entry(std::shared_ptr<SupportState> state) {
  run_support_thread(*state);
  {
    std::lock_guard lock(state->mutex);
    state->thread_running = false;
  }
  state->thread_ended_cv.notify_all();
}

}  // namespace mercavo
