#pragma once
// What a later launch hands to the running instance, and its form on the socket.
#include <string>
#include <vector>

namespace velkor::posix {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// The launch's arguments, as main got them, and this process's working directory.
HandOver this_launch(int argc, const char* const* argv);

// The wire form: the working directory, then each argument, each ended by a NUL byte.
std::string encode_hand_over(const HandOver& hand_over);
// False for a message that is not of that form.
bool decode_hand_over(const std::string& bytes, HandOver& out);

}  // namespace velkor::posix
