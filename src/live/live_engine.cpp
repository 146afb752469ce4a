/*
 * Starts the live engine. load_live_link reads link.json and unprotects the token.
 * start_live_engine then launches the LAN listener and network monitor, which need only LanShared,
 * and builds LiveShared with the config, the starting sequence, the link and its LAN secret. It
 * stores any plain secret forms again protected and finally launches the push, WebRTC, reading,
 * printer and link threads. Every thread is detached, and each is counted on the StopSignal from
 * its launch until its body returns.
 */
#include "live/live_engine.hpp"

#include <thread>

#include "live/link_loop.hpp"
#include "live/link_store.hpp"
#include "live/publish.hpp"
#include "live/push_loop.hpp"
#include "live/read_step.hpp"
#include "live/supervised_loop.hpp"
#include "records/app_config.hpp"

namespace mercavo {
namespace {

// Starts a detached thread that counts as running on `stop` from now until its body returns.
template <class Body>
void launch(const std::shared_ptr<StopSignal>& stop, Body body) {
  // Entered before the thread exists, so the signal counts the thread as running even before it is
  // scheduled.
  stop->enter();
  std::thread([stop, body = std::move(body)] {
    body();
    stop->leave();
  }).detach();
}

}  // namespace

std::optional<LiveLink> load_live_link(const SupportServices& services,
                                       const std::filesystem::path& data_dir) {
  auto text = services.files->read_file(data_dir / kLinkFileName);
  // Any failure along this chain starts the engine unlinked.
  if (!text) return std::nullopt;
  auto record = parse_stored_link_text(*text);
  if (!record) return std::nullopt;
  auto token = unprotect_token(*services.secrets, record->token);
  // A token that does not read back drops the whole link, not only the token.
  if (!token) return std::nullopt;
  return LiveLink{std::move(*token), std::move(*record)};
}

void run_reading_thread(std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop) {
  ReadStepServices services;
  services.clock = live->support->services.clock;
  services.env = live->support->services.env;
  // Made once per thread, so the loop state outlives restarts of the supervised body.
  ReadLoopState state = make_read_loop_state(*live, *services.clock);
  run_supervised(*live->support, "lectura", *stop, [&] {
    while (!stop->requested()) read_live_step(*live, state, services);
  });
}

std::shared_ptr<LiveShared> start_live_engine(std::shared_ptr<SupportState> support,
                                              const std::optional<nlohmann::json>& config,
                                              bool network_channels, EngineOptions options) {
  const SupportServices& services = support->services;
  const std::filesystem::path data_dir = support->data_folder;
  std::optional<LiveLink> link = load_live_link(services, data_dir);

  std::shared_ptr<StopSignal> stop = options.stop ? options.stop : std::make_shared<StopSignal>();
  std::shared_ptr<LanShared> lan;
  if (network_channels) {
    std::vector<std::string> addresses;
    // Without an address provider, the LAN state starts with an empty address list.
    if (options.local_addresses) addresses = options.local_addresses();
    lan = std::make_shared<LanShared>(std::move(addresses), *services.clock);
    if (options.start_loops) {
      // An unexpected failure in either would otherwise end the whole program.
      const EngineThreads& t = options.threads;
      if (t.lan_listener) {
        // These bodies receive only LanShared, which is why they can start before LiveShared is
        // built.
        launch(stop, [support, lan, stop, body = t.lan_listener] {
          run_supervised(*support, kLanListenerLabel, *stop, [&] { body(lan, stop); });
        });
      }
      if (t.network_monitor) {
        launch(stop, [support, lan, stop, body = t.network_monitor] {
          run_supervised(*support, kNetworkMonitorLabel, *stop, [&] { body(lan, stop); });
        });
      }
    }
  }
  auto live = std::make_shared<LiveShared>(data_dir, support, lan);
  {
    std::lock_guard lock(live->mutex);
    LiveState& s = live->state;
    s.config = config ? read_app_config(*config) : AppConfig{};
    s.seq = unix_time_ms(*services.clock);
    s.link = link;
    if (lan && link) {
      std::optional<std::string> secret;
      if (link->stored.lan_secret) {
        // A secret that does not read back leaves `secret` empty, so the LAN state is set with no
        // secret.
        secret = unprotect_token(*services.secrets, *link->stored.lan_secret);
      }
      set_lan_secret(*lan, std::move(secret));
    }
  }

  // A record that still holds a secret in the readable form is stored again protected.
  if (link) {
    StoredLink record = link->stored;
    // Only when a plain form was actually converted; otherwise the file is left untouched.
    if (protect_plain_forms(*services.secrets, record)) {
      // The file lock is taken before the state mutex, in the order LiveShared requires.
      std::lock_guard file_lock(live->link_file_mutex);
      {
        std::lock_guard lock(live->mutex);
        // The in-memory record takes the protected forms too, so later saves never write the plain
        // ones again.
        if (live->state.link) live->state.link->stored = record;
      }
      // Written with the state mutex released but the file lock held, as write_link_file requires.
      write_link_file(*live, record);
    }
  }

  // Without loops the caller drives the engine itself; the threads below are never started.
  if (!options.start_loops) return live;
  const EngineThreads& t = options.threads;
  launch(stop, [live, stop] { run_push_thread(live, stop); });
  if (t.webrtc) launch(stop, [live, stop, body = t.webrtc] { body(live, stop); });
  launch(stop, [live, stop] { run_reading_thread(live, stop); });
  if (t.printer_watch) launch(stop, [live, stop, body = t.printer_watch] { body(live, stop); });
  launch(stop, [live, stop] { run_link_thread(live, stop); });
  return live;
}

}  // namespace mercavo
