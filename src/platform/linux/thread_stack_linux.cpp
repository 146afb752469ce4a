/*
 * Runs a callable on a new POSIX thread with the requested stack size, blocks until it returns,
 * and reports any pthread setup error as text.
 */
#include <pthread.h>

#include <cstring>

#include <fmt/format.h>

#include "platform/linux/process_lifetime.hpp"
#include "platform/thread_stack.hpp"

namespace mercavo::platform {
namespace {

std::string os_error(int number) {
  return fmt::format("{} (os error {})", std::strerror(number), number);
}

void* run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

class PosixStackThreads final : public StackThreads {
 public:
  std::expected<void, std::string> run_and_wait(std::size_t stack_bytes,
                                                std::function<void()> body) override {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return std::unexpected(os_error(e));
    // If the size is refused (for example, below the system minimum), no thread is started; the
    // attributes are still destroyed and the error is returned.
    int e = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    // The thread gets the address of this frame's body; the join below keeps it alive until the
    // thread ends.
    if (e == 0) e = pthread_create(&thread, &attr, run_body, &body);
    pthread_attr_destroy(&attr);
    if (e != 0) return std::unexpected(os_error(e));
    (void)pthread_join(thread, nullptr);
    return {};
  }
};

}  // namespace

StackThreads& system_stack_threads() {
  static ProcessLifetime<PosixStackThreads> threads;
  return threads.get();
}

}  // namespace mercavo::platform
