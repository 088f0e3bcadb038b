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
  // A folder of the user's own that holds both, made (0700) when missing; empty when
  // they lie in $XDG_RUNTIME_DIR, which is the user's own already.
  std::filesystem::path own_folder{};
};

// Both named after the identifier, in $XDG_RUNTIME_DIR, else in the application's folder
// in the user's cache folder (app_cache_dir). Not in the shared temporary folder: any
// user can make a name there first, and whatever name this user's program would take,
// another user could hold it. Without a runtime or a home folder the launch fails.
InstancePlace instance_place(const std::string& identifier);

// What the first instance holds until it ends: the lock ends with the process.
struct FirstInstance {
  int lock_fd = -1;
  int listen_fd = -1;  // non-blocking; accepts the hand-overs
};

// The lock and a listening socket when no instance runs (a socket file left by a crashed
// one is replaced); nothing when another instance holds the lock. A failure ends the
// process with its line and exit code 1, among them an own folder that is a symbolic
// link, no folder or another user's. A socket path longer than an AF_UNIX address holds
// is reached through a descriptor of its folder.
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
