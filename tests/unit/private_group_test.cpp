// User-private groups, against a user database of the test's own.
#include "platform/posix/private_group.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fake_user_database.hpp"

namespace velkor::posix {
namespace {

TEST(PrivateGroup, OnlyAGroupWhoseOneMemberIsTheUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a user database of the test's own needs a mount namespace, which needs root";
  const std::pair<gid_t, bool> cases[] = {
      {4300, true},   // the user's primary group, nobody listed
      {4301, true},   // the user listed alone
      {4302, false},  // another user's primary group, the user listed too
      {4303, false},  // the user listed with another
      {4304, false},  // no member at all
      {4305, false},  // unknown to the database
      {4306, false},  // another user listed alone
      {4310, false},  // another user's primary group
  };
  std::string expected;
  for (const auto& [group, private_group] : cases) expected += std::to_string(group) + (private_group ? " yes\n" : " no\n");
  const std::string answer = testing::with_user_database(testing::fake_passwd, testing::fake_group, [&] {
    std::string rows;
    for (const auto& [group, unused] : cases) rows += std::to_string(group) + (is_private_group(group, 0) ? " yes\n" : " no\n");
    return rows;
  });
  EXPECT_EQ(answer, expected);
}

}  // namespace
}  // namespace velkor::posix
