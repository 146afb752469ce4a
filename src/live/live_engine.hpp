#pragma once
// Starting the live engine: the stored link is loaded, the settings taken from the parsed
// config.json, the shared state built and the engine's loops started, each on its own thread,
// never joined. The program never stops them; tests end them through the stop signal.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "live/live_shared.hpp"
#include "live/stop_signal.hpp"
#include "support/support_state.hpp"

namespace mercavo {

// The bodies of the engine's threads that belong to the tablet channels and the printers, which
// sit above the engine: the shell hands them in. Each runs until its stop signal; one that is
// absent is not started. The WebRTC and printer bodies follow the supervised-loop convention
// themselves ("webrtc", "impresora"); the engine runs the LAN listener and the network monitor
// under it with the labels below.
struct EngineThreads {
  std::function<void(std::shared_ptr<LanShared>, std::shared_ptr<StopSignal>)> lan_listener;
  std::function<void(std::shared_ptr<LanShared>, std::shared_ptr<StopSignal>)> network_monitor;
  std::function<void(std::shared_ptr<LiveShared>, std::shared_ptr<StopSignal>)> webrtc;
  std::function<void(std::shared_ptr<LiveShared>, std::shared_ptr<StopSignal>)> printer_watch;
};

inline constexpr std::string_view kLanListenerLabel = "escucha";
inline constexpr std::string_view kNetworkMonitorLabel = "red";

struct EngineOptions {
  // Ends every loop the engine starts (tests); a fresh, never requested one when absent.
  std::shared_ptr<StopSignal> stop;
  // The computer's shop-network addresses at start (none when empty).
  std::function<std::vector<std::string>()> local_addresses;
  EngineThreads threads;
  // Tests that drive one loop themselves start the engine without any of its threads.
  bool start_loops = true;
};

// The stored link of link.json in `data_dir`, its token read back; none when the file is
// missing, unreadable or malformed, or the token does not read back.
std::optional<LiveLink> load_live_link(const SupportServices& services,
                                       const std::filesystem::path& data_dir);

// The reading loop ("lectura"): read_live_step again and again with the loop state made once at
// the thread's start, under the supervised-loop convention, until `stop` is requested.
void run_reading_thread(std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop);

std::shared_ptr<LiveShared> start_live_engine(std::shared_ptr<SupportState> support,
                                              const std::optional<nlohmann::json>& config,
                                              bool network_channels, EngineOptions options = {});

}  // namespace mercavo
