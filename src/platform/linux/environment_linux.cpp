/*
 * Reads environment variables and the host name through one SystemEnvironment kept for the process
 * lifetime.
 */
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/environment.hpp"
#include "platform/linux/process_lifetime.hpp"

namespace mercavo::platform {
namespace {

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::string> host_name() override {
    char buf[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zeroed buffer keeps a final NUL even if the name is cut; an
    // empty name counts as none.
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
    return std::string(buf);
  }
};

}  // namespace

Environment& system_environment() {
  static ProcessLifetime<SystemEnvironment> env;
  return env.get();
}

}  // namespace mercavo::platform
