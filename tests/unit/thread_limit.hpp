#pragma once
// Makes the calling process one to which the system refuses new threads, for real: a
// limit of one process for its user. Root is not held to that limit, so a root process
// first becomes a user that runs nothing else. Meant for a death test's child, which
// ends with what it changed.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace velkor::testing {

inline void refuse_new_threads() {
  const rlimit one{1, 1};
  if (setrlimit(RLIMIT_NPROC, &one) != 0) {
    std::perror("setrlimit");
    std::_Exit(99);
  }
  if (geteuid() != 0) return;
  // A user id far above those of real accounts; the process id keeps two runs apart.
  const auto spare = static_cast<uid_t>(2'000'000'000 + getpid() % 1'000'000);
  if (setgroups(0, nullptr) != 0 || setresgid(spare, spare, spare) != 0 || setresuid(spare, spare, spare) != 0) {
    std::perror("dropping to a spare user");
    std::_Exit(99);
  }
}

}  // namespace velkor::testing
