#pragma once
// Keeps the bridge's thread answering its window messages.

#include <chrono>

#include "platform/clock.hpp"
#include "platform/java_bridge.hpp"

namespace mercavo {

// Dispatches the calling thread's window messages for at least `duration`: messages are
// handled as fast as they come; an empty queue is looked at again every 5 ms until the
// deadline has passed.
void pump_window_messages(platform::JavaBridgeLoader& loader, platform::Clock& clock,
                          std::chrono::milliseconds duration);

}  // namespace mercavo
