#pragma once
// One running instance per user: an exclusive lock on a file plus a Unix-domain socket on
// which the running instance takes the hand-over of a later launch. POSIX only, so that a
// later launch decides before any toolkit is loaded.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/hand_over.hpp"

namespace velkor::posix {

struct InstancePlace {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

// Both named after the identifier, in $XDG_RUNTIME_DIR, else in the temporary folder
// ($TMPDIR, else /tmp) with the user id added, since every user shares that folder.
InstancePlace instance_place(const std::string& identifier);

// What the first instance holds until it ends: the lock ends with the process.
struct FirstInstance {
  int lock_fd = -1;
  int listen_fd = -1;  // non-blocking; accepts the hand-overs
};

// The lock and a listening socket when no instance runs (a socket file left by a crashed
// one is replaced); nothing when another instance holds the lock. Failures are fatal.
std::optional<FirstInstance> claim_first_instance(const InstancePlace& place);

struct Reach {
  int tries = 40;
  std::chrono::milliseconds pause{25};
  std::chrono::milliseconds delivery{10'000};  // send and acknowledgement together
};

// Connects to the running instance (`tries` times, `pause` apart) and delivers the
// hand-over; true once it acknowledged. Gives up quietly otherwise.
bool hand_over_to_running(const std::filesystem::path& socket, const HandOver& hand_over,
                          const Reach& reach = {});

}  // namespace velkor::posix
