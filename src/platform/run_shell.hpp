#pragma once
// Builds the platform's shell from the assembled application and runs its event loop.
#include <string>

#include "config/app_context.hpp"
#include "platform/shell.hpp"

namespace velkor {

struct ShellSetup {
  AppContext context;
  Handlers handlers;
  StateRegistry states;        // the program's states, AppState among them
  std::string invocation_key;  // 32 hex digits; pages must send it with every command
};

// Sets up, in order: message dialogs, the system opener, the hand-overs of later launches
// on `listen_fd` (the single-instance socket, claimed before the program was loaded);
// then runs the loop, calling the setup step once at its start. Never returns: the
// process ends with the loop's exit code.
[[noreturn]] void run_shell(ShellSetup setup, int listen_fd);

}  // namespace velkor
