#pragma once
// Starting a program that outlives this one. POSIX only.
#include <string>
#include <vector>

namespace velkor::posix {

// Runs argv[0] (a path, not looked up in PATH) with `argv` in a session of its own, its
// standard streams on /dev/null and no other descriptor of this process open. It is not
// waited for and keeps running when this process ends. False when it cannot be started.
bool start_detached(const std::vector<std::string>& argv);

}  // namespace velkor::posix
