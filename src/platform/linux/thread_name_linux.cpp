#include <pthread.h>

#include "platform/thread_name.hpp"

namespace mercavo::platform {

void set_current_thread_name(std::string_view name) {
  // Linux keeps 15 bytes and the terminating NUL.
  const std::string cut(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buffer[16] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace mercavo::platform
