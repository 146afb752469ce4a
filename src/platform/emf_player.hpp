#pragma once
// EMF playback: an Enhanced Metafile drawn into a white picture of a given size. Print data is
// outside input, so the playback runs in a child process with a time and memory limit; a page
// that hangs or explodes costs the limit and an error text, never the program.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"

namespace mercavo::platform {

class EmfPlayer {
 public:
  virtual ~EmfPlayer() = default;

  // The picture's pixels (width × height × 4 bytes: blue, green, red, a fourth byte; rows
  // top-down) with the EMF played into the whole rectangle, or an error text. Any thread may
  // call it, several at once.
  virtual std::expected<std::vector<std::uint8_t>, std::string> play(std::string_view emf,
                                                                     std::uint32_t width,
                                                                     std::uint32_t height) = 0;
};

// The system's player (on Linux the mercavo-emf-render helper: libemf2svg and librsvg).
EmfPlayer& system_emf_player();

struct EmfPlayerOptions {
  ChildProcesses* children = nullptr;  // the system's runner when null
  std::string helper;                  // the helper beside the program's executable when empty
  // Past this the helper is killed and the page fails.
  std::chrono::seconds time_limit{20};
  // The helper caps its own address space at this.
  int memory_limit_mib = 1024;
};

// A player that runs the given helper through the given runner.
std::unique_ptr<EmfPlayer> make_emf_player(EmfPlayerOptions options);

}  // namespace mercavo::platform
