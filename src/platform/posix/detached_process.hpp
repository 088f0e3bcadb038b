#pragma once
// Starting a program that outlives this one. POSIX only.
#include <string>
#include <vector>

namespace velkor::posix {

// The number under which a started program finds the descriptor handed to it.
inline constexpr int handed_descriptor = 3;

// Runs argv[0] (a path, not looked up in PATH) with `argv` in a session of its own, its
// standard streams on /dev/null and no other descriptor of this process open but
// `handed`, when it is not -1, as descriptor `handed_descriptor`. It is not waited for and
// keeps running when this process ends. False when it cannot be started.
bool start_detached(const std::vector<std::string>& argv, int handed = -1);

}  // namespace velkor::posix
