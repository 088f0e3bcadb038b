#include "platform/posix/private_group.hpp"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace velkor::posix {
namespace {

// Room for one entry of the user database; an entry larger than this is not trusted.
constexpr std::size_t entry_room = 1 << 16;

// The name of `user`, empty when the database does not know it.
std::string user_name(uid_t user) {
  std::vector<char> buffer(entry_room);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

// Whether any user but `user` has `group` as their primary group; `found_user` tells
// whether `user` has. An enumeration that fails counts as another user.
bool another_primary_member(gid_t group, uid_t user, bool& found_user) {
  // The enumeration's position is one for the whole process.
  static std::mutex enumeration;
  std::lock_guard lock(enumeration);
  std::vector<char> buffer(entry_room);
  passwd entry{};
  passwd* found = nullptr;
  bool another = false;
  setpwent();
  int error = 0;
  while ((error = getpwent_r(&entry, buffer.data(), buffer.size(), &found)) == 0 && found != nullptr) {
    if (found->pw_gid != group) continue;
    if (found->pw_uid != user) {
      another = true;
      break;
    }
    found_user = true;
  }
  endpwent();
  return another || (error != 0 && error != ENOENT);
}

}  // namespace

bool is_private_group(gid_t group, uid_t user) {
  std::vector<char> buffer(entry_room);
  struct group entry {};
  struct group* found = nullptr;
  if (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  bool member = false;
  if (found->gr_mem != nullptr && found->gr_mem[0] != nullptr) {
    const std::string name = user_name(user);
    for (char** listed = found->gr_mem; *listed != nullptr; ++listed) {
      if (name.empty() || name != *listed) return false;
    }
    member = true;
  }
  return !another_primary_member(group, user, member) && member;
}

}  // namespace velkor::posix
