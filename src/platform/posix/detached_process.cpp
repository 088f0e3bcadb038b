#include "platform/posix/detached_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace velkor::posix {
namespace {

// Owns the spawn attributes and file actions for the length of one start.
struct SpawnSetup {
  posix_spawnattr_t attributes{};
  posix_spawn_file_actions_t actions{};
  bool ready = false;

  SpawnSetup() {
    if (posix_spawnattr_init(&attributes) != 0) return;
    if (posix_spawn_file_actions_init(&actions) != 0) {
      posix_spawnattr_destroy(&attributes);
      return;
    }
    ready = true;
  }
  ~SpawnSetup() {
    if (!ready) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

bool start_detached(const std::vector<std::string>& argv, int handed) {
  if (argv.empty()) return false;
  SpawnSetup setup;
  if (!setup.ready) return false;
  // A session of its own: no terminal hang-up or job-control signal of ours reaches it.
  // Signals that this process blocks or ignores are reset for it.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  bool ok = posix_spawnattr_setflags(&setup.attributes, flags) == 0 &&
            posix_spawnattr_setsigmask(&setup.attributes, &none) == 0 &&
            posix_spawnattr_setsigdefault(&setup.attributes, &all) == 0;
  // The handed descriptor first, before the standard streams could take its number; a
  // duplicate onto itself clears its close-on-exec flag.
  if (handed >= 0) ok = ok && posix_spawn_file_actions_adddup2(&setup.actions, handed, handed_descriptor) == 0;
  for (int fd = 0; fd <= 2 && ok; ++fd) {
    ok = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  // Descriptors left open by libraries without close-on-exec (the single-instance lock
  // above all, which the restarted program must be able to take) stay behind.
  const int first_closed = handed >= 0 ? handed_descriptor + 1 : handed_descriptor;
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed) == 0;
  if (!ok) return false;

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ) == 0;
}

}  // namespace velkor::posix
