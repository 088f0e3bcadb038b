#pragma once
// The program's own page commands, routed by name.
#include "platform/shell.hpp"

namespace velkor {

// Takes the five commands of the program and answers each exactly once; any other
// name is left untouched in `call`, for the shell to refuse.
bool dispatch_command(Shell& shell, Invocation& call);

}  // namespace velkor
