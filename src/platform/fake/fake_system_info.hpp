/*
 * Keeps name-to-value pairs that a test sets and clears, all behind one mutex so that setting,
 * clearing and reading may happen from several threads at once; a lookup copies the name into a
 * std::string to search the map.
 */
#pragma once
// A version record whose values the test sets; unset names read as "".

#include <map>
#include <mutex>

#include "platform/system_info.hpp"

namespace mercavo::platform {

class FakeSystemInfo final : public SystemInfo {
 public:
  void set(std::string name, std::string value) {
    std::lock_guard lock(mutex_);
    values_[std::move(name)] = std::move(value);
  }
  void unset(const std::string& name) {
    std::lock_guard lock(mutex_);
    values_.erase(name);
  }

  std::string version_value(std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::string(name));
    return it == values_.end() ? std::string() : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace mercavo::platform
