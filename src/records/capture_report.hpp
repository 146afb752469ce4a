#pragma once
// How one window capture went, method by method.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mercavo {

struct CaptureAttempt {
  std::string method;  // "printwindow", "screen" or "wgc"
  bool ok = false;     // this attempt produced the returned picture
  std::optional<std::string> error;  // present exactly when ok is false
  std::uint64_t ms = 0;
};

struct CaptureReport {
  std::optional<std::string> method;  // the method whose picture was returned
  std::vector<CaptureAttempt> attempts;
  std::optional<std::array<std::int32_t, 4>> rect;  // left, top, width, height (screen pixels)
  std::uint32_t dpi = 0;
  bool minimized = false;
  std::uint32_t covered_points = 0;  // 0..9 probe points owned by another window
  std::optional<std::string> covered_by;
  std::uint32_t width = 0;  // of the returned picture; 0 without one
  std::uint32_t height = 0;
};

}  // namespace mercavo
