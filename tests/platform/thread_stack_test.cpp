// Threads with a stack of a chosen size.

#include <pthread.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/thread_stack.hpp"

namespace mercavo::platform {
namespace {

std::size_t own_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  (void)pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(SystemStackThreads, TheBodyRunsOnAnotherThreadWithTheStackAskedFor) {
  // A stack the C library keeps from an earlier thread may be larger than asked, never smaller.
  for (const std::size_t bytes : {std::size_t{3} << 20, std::size_t{8} << 20}) {
    std::size_t seen = 0;
    pthread_t body_thread{};
    ASSERT_TRUE(system_stack_threads().run_and_wait(bytes, [&] {
      seen = own_stack_size();
      body_thread = pthread_self();
    }));
    EXPECT_GE(seen, bytes);
    EXPECT_FALSE(pthread_equal(body_thread, pthread_self()));
  }
}

TEST(SystemStackThreads, AStackTheSystemCannotGiveIsTheSystemsErrorAndTheBodyNeverRuns) {
  // Below the smallest stack a thread may have.
  bool ran = false;
  auto result = system_stack_threads().run_and_wait(1, [&] { ran = true; });
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error 22)"), std::string::npos) << result.error();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace mercavo::platform
