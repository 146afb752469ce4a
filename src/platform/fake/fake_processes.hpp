#pragma once
// A process table scripted by the test.

#include <map>
#include <mutex>

#include "platform/processes.hpp"

namespace mercavo::platform {

class FakeProcesses final : public Processes {
 public:
  void set_processes(std::vector<ProcessInfo> processes) {
    std::lock_guard lock(mutex_);
    processes_ = std::move(processes);
  }
  // The answer of image_path for one process: a path or an error text.
  void set_image_path(std::uint32_t pid, std::expected<std::string, std::string> answer) {
    std::lock_guard lock(mutex_);
    paths_.insert_or_assign(pid, std::move(answer));
  }

  void set_own_pid(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    own_pid_ = pid;
  }
  std::uint32_t own_pid() override {
    std::lock_guard lock(mutex_);
    return own_pid_;
  }

  std::vector<ProcessInfo> list_processes() override {
    std::lock_guard lock(mutex_);
    ++list_calls_;
    return processes_;
  }
  // How many times the table was listed.
  int list_calls() {
    std::lock_guard lock(mutex_);
    return list_calls_;
  }
  std::expected<std::string, std::string> image_path(std::uint32_t pid) override {
    std::lock_guard lock(mutex_);
    if (auto it = paths_.find(pid); it != paths_.end()) return it->second;
    return std::unexpected("OpenProcess: No such file or directory (0x80070002)");
  }

 private:
  std::mutex mutex_;
  std::vector<ProcessInfo> processes_;
  std::uint32_t own_pid_ = 1;
  int list_calls_ = 0;
  std::map<std::uint32_t, std::expected<std::string, std::string>> paths_;
};

}  // namespace mercavo::platform
