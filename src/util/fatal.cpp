#include "util/fatal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

void thread_not_started(std::string_view what, int error) {
  const std::string line = std::string(what) + ": " + std::strerror(error);
  // A limit reached is no fault of the program's: it holds a handful of threads of its
  // own, and the page commands' workers are bounded and refused one by one.
  if (error == EAGAIN) fail(line);
  fatal(line);
}

void fatal_exception(std::exception_ptr error) noexcept {
  // Written here rather than through fatal(): nothing is allocated, so it also serves when
  // memory has run out, and the exception's text stays on one line.
  const char* text = "of an unknown type";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  std::fputs("velkor: uncaught exception: ", stderr);
  for (const char* c = text; *c != '\0'; ++c) std::fputc(*c == '\n' || *c == '\r' ? ' ' : *c, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace velkor
