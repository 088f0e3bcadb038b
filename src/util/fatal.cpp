#include "util/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace velkor {

void fatal(std::string_view message) {
  std::fprintf(stderr, "velkor: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace velkor
