#pragma once
// User-private groups: with them a user's own folders are often group-writable (umask 002),
// and only the user can write through the group. POSIX only.
#include <sys/types.h>

namespace velkor::posix {

// Whether `user` is the one and only member of `group` in the user database: no other
// user has it as their primary group or is listed in it, and the user is one of the two.
// A group with no member (as setgid programs use) or one the database does not know is
// not. The rule Debian's OpenSSH applies to the files it trusts.
bool is_private_group(gid_t group, uid_t user);

}  // namespace velkor::posix
