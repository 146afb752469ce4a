#pragma once
// The link loop ("vínculo"): once at its start it asks the backend whether the stored link still
// holds (connector_link_status) and refreshes the store's names; from then on it reports this
// computer's shop-network addresses and the LAN listener's port (connector_lan) every 10 minutes,
// on a change of address, and every 20 s while linked without a LAN secret. The answer carries
// the LAN secret, kept for the tablet channels and, protected, in link.json.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "live/stop_signal.hpp"

namespace mercavo {

struct LiveShared;

// What the loop keeps across restarts of its body.
struct LinkLoopState {
  bool start_check_pending = true;
  std::optional<std::int64_t> last_report_ms;  // steady milliseconds
};

// How long the backend may take to answer a LAN report (connector_lan).
inline constexpr std::chrono::seconds kLanTimeLimit{10};

// One LAN report; failures only logged. Any thread; the state mutex must not be held.
void report_lan_info(LiveShared& live);

// The loop's body: runs until `stop` is requested.
void link_loop_body(LiveShared& live, LinkLoopState& loop, StopSignal& stop);

// The thread body: link_loop_body under the supervised-loop convention, label "vínculo".
void run_link_thread(std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop);

}  // namespace mercavo
