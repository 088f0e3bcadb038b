#pragma once
// One running instance per user: an exclusive lock on a file plus a Unix-domain socket on
// which the running instance takes the hand-over of a later launch. POSIX only, so that a
// later launch decides before any toolkit is loaded.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/hand_over.hpp"
#include "platform/posix/own_folder.hpp"

namespace velkor::posix {

struct InstancePlace {
  std::filesystem::path lock;
  std::filesystem::path socket;
  // Outside $XDG_RUNTIME_DIR (the user's own already) both lie in a folder of the user's
  // own, `own_root / own_below`, opened and checked with every folder on its path as every
  // one of the user's own folders is (OwnFolder), and made (0700) when missing. Both empty
  // in $XDG_RUNTIME_DIR.
  std::filesystem::path own_root{};
  std::filesystem::path own_below{};
};

// Both named after the identifier, in $XDG_RUNTIME_DIR, else in the application's folder
// in the user's cache folder (user_cache_dir, then the identifier). Not in the shared temporary folder: any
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
// process with its line and exit code 1, among them a folder on the way that OwnFolder
// refuses (another user's, writable by others, a link below the cache folder, no folder).
// The lock file is opened, and a stale socket file removed, through the checked folder's
// descriptor. The socket is bound by its path when the path fits an AF_UNIX address (107
// bytes), else as /proc/self/fd/N/<name> through a descriptor of its folder; a later launch
// connects the same way.
std::optional<FirstInstance> claim_first_instance(const InstancePlace& place);

// The same in the place's folder of the user's own, already opened and checked
// (`place.own_root` / `place.own_below`).
std::optional<FirstInstance> claim_first_instance(const InstancePlace& place, const OwnFolder& folder);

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
