#include "platform/http/client.hpp"
#include "shell/startup.hpp"

namespace velkor {

void run_application() {
  // libcurl's global set-up is not thread-safe: do it before any thread exists.
  http::initialise();
  run_shell(assemble_application());
}

}  // namespace velkor
