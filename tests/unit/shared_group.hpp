#pragma once
// A group with a member besides this user, which a folder of the test's can be given: its
// group may then write it as others may. Group-writable folders of a group that has this
// user alone pass the rules of the user's own folders.
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/posix/private_group.hpp"

namespace velkor::testing {

// Root may give a folder any group: nogroup, nobody's own. Another user only one of theirs.
inline std::optional<gid_t> shared_group() {
  std::vector<gid_t> candidates;
  if (geteuid() == 0) candidates.push_back(65534);
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> own(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && getgroups(count, own.data()) == count) candidates.insert(candidates.end(), own.begin(), own.end());
  candidates.push_back(getegid());
  for (const gid_t group : candidates) {
    if (!posix::is_private_group(group, geteuid())) return group;
  }
  return std::nullopt;
}

}  // namespace velkor::testing
