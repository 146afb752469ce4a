#pragma once
// The thread body that serves one answered WebRTC connection with the paired tablet: it moves
// datagrams and time-outs between the UDP socket and the stack, runs the challenge on the data
// channel and then streams the live sale as `state` frames with a `ping` every 5 s. Failures end
// up in the LAN status error text; nothing is logged here.

#include <memory>
#include <string>

#include "lan/lan_shared.hpp"
#include "platform/udp_socket.hpp"
#include "rtc/rtc_services.hpp"
#include "rtc/rtc_session.hpp"

namespace mercavo {

inline constexpr const char* kRtcLabel = "tablet web (WebRTC)";
inline constexpr std::int64_t kRtcChallengeDeadlineMs = 20000;
inline constexpr std::size_t kRtcMaxMessageBeforeAuth = 4096;
inline constexpr std::size_t kRtcReceiveBuffer = 2000;

// Returns when the session ends (challenge deadline, protocol failure, secret changed, ICE
// disconnected, channel closed, or an error of the socket or the stack).
void run_rtc_session(rtc::RtcSession session, std::unique_ptr<platform::UdpSocket> socket,
                     std::shared_ptr<LanShared> lan, std::string session_secret,
                     const RtcServices& services);

}  // namespace mercavo
