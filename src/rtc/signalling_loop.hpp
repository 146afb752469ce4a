#pragma once
// The WebRTC signalling loop: fetches the tablet's offers from the backend with
// connector_rtc_poll (when the push loop learned that one waits, else every 30 s) and answers
// each on the computer's first private address. The engine runs it inside its supervised loop
// labelled "webrtc", with one RtcPollState kept across restarts of the body.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "live/live_shared.hpp"
#include "rtc/rtc_services.hpp"

namespace mercavo {

// What the loop keeps across passes and across restarts of its body.
struct RtcPollState {
  std::optional<std::int64_t> last_poll_ms;  // steady milliseconds at which the last poll began
};

inline constexpr std::int64_t kRtcPollIntervalMs = 30000;

// The real system's sockets and random source with the engine's backend and clock.
RtcServices rtc_services(const Backend& backend, platform::Clock& clock);

// One pass of the loop (sleeps included). Returns early when `stop` is requested.
void rtc_poll_pass(LiveShared& live, const RtcServices& services, RtcPollState& state,
                   const std::stop_token& stop = {});

// The thread body: passes until `stop` is requested (the program never asks; tests do). The
// support store for its log lines is `live->support`. The engine runs it inside its supervised
// loop "webrtc", with one RtcPollState made before that loop so that it survives restarts:
//   RtcPollState poll;  // outside the guard
//   supervise("webrtc", [&] { run_rtc_poll_thread(live, services, poll, stop); });
void run_rtc_poll_thread(const std::shared_ptr<LiveShared>& live, const RtcServices& services,
                         RtcPollState& state, const std::stop_token& stop = {});

}  // namespace mercavo
