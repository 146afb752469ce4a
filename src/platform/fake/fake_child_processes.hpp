#pragma once
// Child processes scripted by the test: each program name gets its answer (a result, a start
// failure, or a time-out); every request is kept for the test to look at. Programs started and
// left (start_detached) succeed unless the test made their start fail.

#include <map>
#include <mutex>
#include <vector>

#include "platform/child_process.hpp"

namespace mercavo::platform {

class FakeChildProcesses final : public ChildProcesses {
 public:
  // The answer to every run of `program` (matched exactly).
  void set_answer(std::string program, std::expected<ChildResult, std::string> answer) {
    std::lock_guard lock(mutex_);
    answers_.insert_or_assign(std::move(program), std::move(answer));
  }
  // Runs of `program` pass their time limit.
  void set_time_out(std::string program) {
    std::lock_guard lock(mutex_);
    time_outs_.push_back(std::move(program));
  }
  std::vector<ChildRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Starts of `program` through start_detached fail with `text`.
  void set_start_failure(std::string program, std::string text) {
    std::lock_guard lock(mutex_);
    start_failures_.insert_or_assign(std::move(program), std::move(text));
  }
  // Every start_detached request, in order.
  std::vector<ChildRequest> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

  std::expected<void, std::string> start_detached(const ChildRequest& request) override {
    std::lock_guard lock(mutex_);
    started_.push_back(request);
    if (auto it = start_failures_.find(request.program); it != start_failures_.end()) {
      return std::unexpected(it->second);
    }
    return {};
  }

  std::expected<ChildResult, std::string> run(const ChildRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    for (const auto& p : time_outs_) {
      if (p == request.program) {
        return std::unexpected(child_time_out_text(request.program, request.time_limit));
      }
    }
    if (auto it = answers_.find(request.program); it != answers_.end()) return it->second;
    return std::unexpected("No se pudo ejecutar " + request.program +
                           ": No such file or directory (os error 2)");
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::expected<ChildResult, std::string>> answers_;
  std::vector<std::string> time_outs_;
  std::vector<ChildRequest> requests_;
  std::map<std::string, std::string> start_failures_;
  std::vector<ChildRequest> started_;
};

}  // namespace mercavo::platform
