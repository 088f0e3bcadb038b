#pragma once
// Assembling the application before the shell runs it.
#include <chrono>
#include <string>

#include "platform/run_shell.hpp"

namespace velkor {

// 16 bytes from the system's random source, as 32 hex digits.
std::string make_invocation_key();

Handlers program_handlers();

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
AppContext build_app_context_on_own_thread(PageStore pages);

// Everything up to the shell's build: key, AppState (started at `started`), the update
// source, handlers, context.
ShellSetup assemble_application(std::chrono::steady_clock::time_point started);

}  // namespace velkor
