#pragma once
// The ports the tablet reaches this computer on, and so the only ports the firewall rules open:
// the LAN listener's TCP range and the UDP range the WebRTC sessions bind their sockets in.

#include <cstdint>

namespace mercavo {

// The LAN listener's TCP ports.
inline constexpr std::uint16_t kLanFirstPort = 47830;
inline constexpr std::uint16_t kLanLastPort = 47839;

// The WebRTC sessions' UDP ports. Each running session holds one socket on the one address its
// offer was answered on, and at most kMaxRtcSessions (four) run at once, so four ports of one
// address are ours at most; the rest is room for ports other programs hold (the range lies
// inside the system's range of ports handed out on demand).
inline constexpr std::uint16_t kRtcFirstPort = 47840;
inline constexpr std::uint16_t kRtcLastPort = 47849;

}  // namespace mercavo
