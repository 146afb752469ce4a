/*
 * Dispatches the calling thread's window messages through the loader until a deadline on the clock
 * passes, sleeping 5 ms whenever none is waiting.
 */
#include "java/message_pump.hpp"

namespace mercavo {

void pump_window_messages(platform::JavaBridgeLoader& loader, platform::Clock& clock,
                          std::chrono::milliseconds duration) {
  const std::int64_t deadline = clock.steady_ms() + duration.count();
  while (true) {
    // The deadline is checked only when no message was dispatched, so a steady stream of messages
    // keeps the loop running.
    if (loader.dispatch_thread_message()) continue;
    if (clock.steady_ms() >= deadline) return;
    clock.sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace mercavo
