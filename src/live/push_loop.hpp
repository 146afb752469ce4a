#pragma once
// The push loop ("envío"): sends the published sale to the backend (connector_push) whenever it
// changes, paced and slowed after failures, and again at the keep-alive interval; learns from
// each answer whether the link holds, when the tablet was last seen and whether a WebRTC offer
// waits; records every outcome for the link status and the test sale.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "live/stop_signal.hpp"
#include "records/app_config.hpp"

namespace mercavo {

struct LiveShared;

inline constexpr std::string_view kPushFailedCode = "TABLET_PUSH_FAILED";
inline constexpr std::string_view kPushRejectedCode = "LIVE_PUSH_REJECTED";

// The least time between two pushes: max(min_push_ms, min(failures, 10) seconds).
std::chrono::milliseconds push_pace(const LiveSettings& settings, std::uint32_t failures);
// keepalive_ms bounded to 5 s .. 120 s.
std::chrono::milliseconds push_keepalive(const LiveSettings& settings);

// One pass: waits until a push is due (at most about a second) and makes it. Returns without
// pushing when nothing was due within the wait (or `stop` was requested during it).
void push_step(LiveShared& live, StopSignal& stop);

// The thread body: push_step again and again under the supervised-loop convention, label
// "envío", until `stop` is requested.
void run_push_thread(std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop);

}  // namespace mercavo
