/*
 * Builds one live engine's shared state for tests. It creates a support store rooted in a
 * temporary folder with a logs subfolder, an optional LAN cell, and the live state, whose sequence
 * is seeded from the virtual clock. The publish services it hands out append trace lines to a
 * mutex-guarded list, so publishers on several threads can write while a test reads a copy.
 */
#pragma once
// A live engine's shared state over a support store in a temporary folder, on virtual time.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live/live_shared.hpp"
#include "live/publish.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support/support_state.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo::testing {

struct LiveWorld {
  // Members are built in declaration order, so folder, clock and env exist before the body takes
  // their addresses for the services.
  explicit LiveWorld(bool with_lan = false) {
    std::filesystem::create_directories(folder / "logs");
    SupportServices services;
    services.clock = &clock;
    services.env = &env;
    support = std::make_shared<SupportState>(folder.path(), services);
    if (with_lan) lan = std::make_shared<LanShared>(std::vector<std::string>{}, clock);
    live = std::make_shared<LiveShared>(folder.path(), support, lan);
    // Seeding seq with the clock's Unix milliseconds makes the first publication's number that
    // value plus one.
    live->state.seq = unix_time_ms(clock);
  }

  PublishServices publish_services() {
    PublishServices s;
    s.clock = &clock;
    s.env = &env;
    // Captures this, so the returned services must not be used after this world is destroyed.
    s.write_trace = [this](std::string_view line) {
      std::lock_guard lock(trace_mutex);
      trace.emplace_back(line);
    };
    return s;
  }

  // Returns a copy taken under the lock, so a caller can read it while publishers keep appending.
  std::vector<std::string> trace_lines() {
    std::lock_guard lock(trace_mutex);
    return trace;
  }

  // The texts of the log tail, oldest first.
  std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    // Each entry is the level, a space, then the text, e.g. "INFO Vinculado con la tablet de …".
    for (const LogLine& line : log_tail(*support)) out.push_back(line.level + " " + line.text);
    return out;
  }

  TempFolder folder;
  platform::VirtualClock clock;
  platform::FakeEnvironment env;
  std::shared_ptr<SupportState> support;
  std::shared_ptr<LanShared> lan;
  std::shared_ptr<LiveShared> live;
  std::mutex trace_mutex;
  std::vector<std::string> trace;
};

}  // namespace mercavo::testing
