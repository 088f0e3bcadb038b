// guarded_entry: what a C library calls in place of a callback of the program's.
#include "util/fatal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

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

}  // namespace
}  // namespace velkor
