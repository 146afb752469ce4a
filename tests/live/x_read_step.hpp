#pragma once
// The reading step end to end over the simulated POS window on a private X server: the step's
// services read the window through the rig, and passes run until the shared state is as wanted.

#include <chrono>
#include <functional>
#include <string_view>

#include "capture/pos_window_reader.hpp"
#include "live/live_world.hpp"
#include "live/read_step.hpp"
#include "support_files/x_reader_rig.hpp"

namespace mercavo::testing {

// Services of the reading step on `clock` that read the window of `rig` (which must outlive
// them) and write no trace.
inline ReadStepServices x_read_services(LiveWorld& world, platform::Clock& clock,
                                        test::XReaderRig& rig) {
  ReadStepServices services;
  services.clock = &clock;
  services.env = &world.env;
  services.write_trace = [](std::string_view) {};
  services.read_window = [&rig](const ReadRequest& r) {
    return read_pos_window(rig.services(), r.program, r.method, r.profile, r.specific_profile,
                           r.preferred_capture, false);
  };
  return services;
}

// Runs reading passes until `done` (called after each pass with the state locked) holds, for at
// most `limit` of real time.
inline bool read_until(LiveWorld& world, ReadLoopState& state, ReadStepServices& services,
                       const std::function<bool(const LiveState&)>& done,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    read_live_step(*world.live, state, services);
    std::lock_guard lock(world.live->mutex);
    if (done(world.live->state)) return true;
  }
  return false;
}

}  // namespace mercavo::testing
