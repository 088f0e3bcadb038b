#pragma once
// One running instance per user: an exclusive lock on a file plus a Unix-domain socket
// on which the running instance takes the hand-over of a second launch.
#include <functional>
#include <string>
#include <vector>

namespace velkor::gtk {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// Becomes the only instance, or hands this process's arguments and working directory to
// the running one and ends the process with code 0. Failures to set up are fatal.
void claim_single_instance(const std::string& identifier);

// Takes hand-overs on the main loop and calls `receive` for each, on the main thread.
void accept_hand_overs(std::function<void(HandOver)> receive);

// The wire form: the working directory, then each argument, each ended by a NUL byte.
std::string encode_hand_over(const HandOver& hand_over);
// Nothing for a message that is not of that form.
bool decode_hand_over(const std::string& bytes, HandOver& out);

}  // namespace velkor::gtk
