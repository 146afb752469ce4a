#include "platform/child_process.hpp"

#include <fmt/format.h>

namespace mercavo::platform {

std::expected<void, std::string> ChildProcesses::start_detached(const ChildRequest& request) {
  // A runner that only runs children to their end cannot start one and leave it.
  return std::unexpected(fmt::format("No se pudo ejecutar {}: no disponible", request.program));
}

std::string child_time_out_text(const std::string& program, std::chrono::milliseconds limit) {
  return fmt::format("{} no terminó en {} ms; se detuvo.", program, limit.count());
}

}  // namespace mercavo::platform
