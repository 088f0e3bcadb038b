/*
 * Handles no invocation: dispatch_command returns false for every one.
 */
#include "shell/commands.hpp"

namespace velkor {

bool dispatch_command(Shell&, Invocation&&) { return false; }

}  // namespace velkor
