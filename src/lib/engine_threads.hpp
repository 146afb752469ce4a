#pragma once
// The live engine as the program runs it: with the tablet channels' threads (LAN listener,
// network monitor, WebRTC signalling) and the printer watch, on the real system.

#include "live/live_engine.hpp"

namespace mercavo {

// The options every start of the engine by the program uses.
EngineOptions system_engine_options();

}  // namespace mercavo
