#pragma once
// Serial ports scripted by the test: the announced list, each port's open outcome, and ports
// whose open blocks until the test lets it go.

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "platform/serial_ports.hpp"

namespace mercavo::platform {

class FakeSerialPorts final : public SerialPorts {
 public:
  void set_ports(std::vector<SerialPortEntry> ports) {
    std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
  }
  void set_outcome(std::string port, SerialOpenResult outcome) {
    std::lock_guard lock(mutex_);
    outcomes_.insert_or_assign(std::move(port), std::move(outcome));
  }
  // Opens of `port` wait until release() (a driver that does not answer).
  void block(std::string port) {
    std::lock_guard lock(mutex_);
    blocked_.insert(std::move(port));
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      blocked_.clear();
    }
    released_.notify_all();
  }
  // Opens that have returned.
  int finished_opens() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  std::vector<SerialPortEntry> list_ports() override {
    std::lock_guard lock(mutex_);
    return ports_;
  }
  SerialOpenResult try_open_exclusive(const std::string& port) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !blocked_.contains(port); });
    ++finished_;
    if (auto it = outcomes_.find(port); it != outcomes_.end()) return it->second;
    return {};
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<SerialPortEntry> ports_;
  std::map<std::string, SerialOpenResult> outcomes_;
  std::set<std::string> blocked_;
  int finished_ = 0;
};

}  // namespace mercavo::platform
