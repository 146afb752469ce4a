#pragma once
// Environment variables and the computer's name.

#include <optional>
#include <string>
#include <string_view>

namespace mercavo::platform {

class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's value, or none when it is not set. An empty value is returned as "".
  virtual std::optional<std::string> get(std::string_view name) = 0;

  // The machine's host name, or none when the system cannot tell.
  virtual std::optional<std::string> host_name() = 0;
};

// The process environment.
Environment& system_environment();

}  // namespace mercavo::platform
