// guarded_entry: what a C library calls in place of a callback of the program's.
#include "util/fatal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "thread_limit.hpp"
#include "util/task_pool.hpp"

namespace velkor {
namespace {

int twice_or_throw(int value, const char* what) {
  if (what != nullptr) throw std::length_error(what);
  return 2 * value;
}

TEST(GuardedEntry, HasTheCallbacksTypeAndPassesItsAnswer) {
  int (*entry)(int, const char*) = guarded_entry<twice_or_throw>;
  EXPECT_EQ(entry(21, nullptr), 42);
}

TEST(GuardedEntryDeathTest, AnExceptionEndsTheProgramWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(guarded_entry<twice_or_throw>(1, "too long"), "^velkor: uncaught exception: too long\n$");
  EXPECT_DEATH(guarded([] { throw 7; }), "^velkor: uncaught exception: of an unknown type\n$");
}

// A thread the system refuses is no fault of the program's: one line and exit code 1, no
// abort. Any other error starting one stays a programming error.
TEST(ThreadNotStartedDeathTest, ARefusedThreadEndsWithItsLineAndCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::refuse_new_threads();
        start_task_thread([] {});
      },
      ::testing::ExitedWithCode(1), "^velkor: starting a task thread failed: Resource temporarily unavailable\n$");
  EXPECT_EXIT(thread_not_started("starting a task thread failed", EINVAL), ::testing::KilledBySignal(SIGABRT),
              "^velkor: starting a task thread failed: Invalid argument\n$");
}

}  // namespace
}  // namespace velkor
