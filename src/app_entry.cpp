#include "app_entry.hpp"

#include "platform/http/client.hpp"
#include "util/fatal.hpp"
#include "wiring/startup.hpp"

extern "C" [[gnu::visibility("default")]] void velkor_run_app(const velkor::AppLaunch* launch) {
  using namespace velkor;
  // The launcher is C to this library: an exception stops here with its one line.
  guarded([launch] {
    // libcurl's global set-up is not thread-safe: do it before any thread exists.
    http::initialise();
    run_shell(assemble_application(launch->started), launch->listen_fd);
  });
  __builtin_unreachable();
}
