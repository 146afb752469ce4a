#include "base/stop_pause.hpp"

#include <condition_variable>
#include <mutex>

namespace mercavo {

bool pause_unless_stopped(platform::Clock& clock, std::chrono::milliseconds duration,
                          const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable cv;
  std::stop_callback wake(stop, [&] {
    std::lock_guard lock(mutex);
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  return clock.wait_for(lock, cv, duration, [&] { return stop.stop_requested(); });
}

}  // namespace mercavo
