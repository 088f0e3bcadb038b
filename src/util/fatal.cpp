#include "util/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace velkor {
namespace {

void say(std::string_view message) {
  std::fprintf(stderr, "velkor: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace

void fatal(std::string_view message) {
  say(message);
  std::abort();
}

void fail(std::string_view message) {
  say(message);
  // Other threads may be running: no exit handlers or destructors under their feet.
  std::_Exit(1);
}

}  // namespace velkor
