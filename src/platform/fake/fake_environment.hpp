/*
 * Keeps the variables in a map and the host name in an optional, behind one mutex, so a test can
 * change them while other threads read.
 */
#pragma once
// Environment variables and host name set by the test.

#include <map>
#include <mutex>

#include "platform/environment.hpp"

namespace mercavo::platform {

class FakeEnvironment final : public Environment {
 public:
  void set(std::string name, std::string value) {
    std::lock_guard lock(mutex_);
    // Overwrites any earlier value; an empty value is stored and read back as "", not none.
    vars_[std::move(name)] = std::move(value);
  }
  void unset(const std::string& name) {
    std::lock_guard lock(mutex_);
    vars_.erase(name);
  }
  // Passing none makes host_name report that the system cannot tell.
  void set_host_name(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    host_ = std::move(name);
  }

  std::optional<std::string> get(std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto it = vars_.find(std::string(name));
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> host_name() override {
    std::lock_guard lock(mutex_);
    return host_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> vars_;
  // Set from the start, so a test of an unknown host must clear it.
  std::optional<std::string> host_ = "caja-prueba";
};

}  // namespace mercavo::platform
