#pragma once
// The system's facilities live as long as the process and are never destroyed: threads that are
// still running when a process ends (a name lookup or a spooler call left to its own time limit,
// a detached loop) may call into them while the exit handlers run. The program itself ends with
// _exit and runs no destructor at all; this keeps test programs, which return from main, alike.

#include <memory>
#include <new>
#include <utility>

namespace mercavo::platform {

template <typename T>
class ProcessLifetime {
 public:
  template <typename... Args>
  explicit ProcessLifetime(Args&&... args) {
    std::construct_at(object(), std::forward<Args>(args)...);
  }
  ProcessLifetime(const ProcessLifetime&) = delete;
  ProcessLifetime& operator=(const ProcessLifetime&) = delete;

  T& get() { return *object(); }

 private:
  T* object() { return std::launder(reinterpret_cast<T*>(storage_)); }

  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace mercavo::platform
