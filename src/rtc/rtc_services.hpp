#pragma once
// What the WebRTC channel reaches the system through, and the count of its running sessions.
// The default is the real system; tests put fakes, a loopback backend or a virtual clock in.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "lan/tablet_ports.hpp"
#include "platform/clock.hpp"
#include "platform/random_source.hpp"
#include "platform/udp_socket.hpp"
#include "rtc/rtc_session.hpp"
#include "support/backend_client.hpp"

namespace mercavo {

// Sessions alive at once; an offer beyond this is refused. A shop has one tablet: the rest
// covers page reloads while an abandoned session runs out (20 s challenge, 30 s consent).
inline constexpr std::size_t kMaxRtcSessions = 4;
// Each session binds one port of the sessions' UDP range on the address it answers on.
static_assert(kRtcLastPort - kRtcFirstPort + 1 >= kMaxRtcSessions);

struct RtcServices {
  platform::Clock* clock = &platform::system_clock();
  platform::RandomSource* random = &platform::system_random();
  platform::UdpNetwork* udp = &platform::system_udp();
  Backend backend;
  rtc::RtcSettings stack;  // the stack's timers (tests shorten them)
  std::size_t max_sessions = kMaxRtcSessions;
  // Sessions started and not yet ended; shared by the signalling loop and its session threads.
  std::shared_ptr<std::atomic<std::size_t>> live_sessions =
      std::make_shared<std::atomic<std::size_t>>(0);
  // Runs a session body on a thread of its own (detached by default; tests may keep it).
  std::function<void(std::move_only_function<void()>)> start_thread;
};

}  // namespace mercavo
