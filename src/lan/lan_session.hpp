#pragma once
// One LAN connection from the tablet: the WebSocket handshake and the challenge within one
// time limit counted from the connection's start, then the live sale streamed as `state`
// messages, one pass at least every 25 ms, until the tablet leaves, the line breaks or the
// pairing's secret changes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "lan/lan_shared.hpp"
#include "lan/websocket.hpp"
#include "platform/network.hpp"
#include "platform/random_source.hpp"

namespace mercavo {

// The session's limits; tests shorten them.
struct LanTimings {
  // Handshake and the answer to hello, counted from the connection's start.
  std::chrono::milliseconds challenge_limit{5000};
  // The least time the answer to hello is waited for, however late hello went out.
  std::chrono::milliseconds min_answer_wait{100};
  // The streaming pace: how long one pass waits for a message from the tablet.
  std::chrono::milliseconds pass{25};
  // Every send is written whole within this time, or the session ends.
  std::chrono::milliseconds write_limit{5000};
  std::chrono::milliseconds ping_interval{5000};
};

// Sizes before ok, and after it.
inline constexpr WsLimits kChallengeLimits{4096, 4096};
inline constexpr WsLimits kStreamingLimits{65536, 65536};

inline constexpr std::string_view kNoLinkText = "sin vínculo";

// Serves one accepted connection and closes the socket before returning, on every path.
// Returns success when the tablet closed or the secret changed, else the error text.
std::expected<void, std::string> serve_lan_websocket(std::shared_ptr<LanShared> lan,
                                                     std::unique_ptr<platform::TcpStream> socket,
                                                     std::uint64_t connection_id,
                                                     platform::RandomSource& random,
                                                     const LanTimings& timings = {});

// Streams the latest state to a tablet past the challenge while `session_secret` is current.
std::expected<void, std::string> run_lan_session_loop(WebSocket& ws, LanShared& lan,
                                                      const std::string& session_secret,
                                                      const LanTimings& timings = {});

}  // namespace mercavo
