#include "platform/child_process.hpp"

#include <fmt/format.h>

namespace mercavo::platform {

std::string child_time_out_text(const std::string& program, std::chrono::milliseconds limit) {
  return fmt::format("{} no terminó en {} ms; se detuvo.", program, limit.count());
}

}  // namespace mercavo::platform
