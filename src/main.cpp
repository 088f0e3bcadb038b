// The small launcher: links no toolkit, so that a later launch hands over to the running
// instance without paying for loading GTK, WebKit and curl. Only the first instance
// loads the program's library.
#include <chrono>
#include <optional>

#include "app_entry.hpp"
#include "config/constants.hpp"
#include "launcher/load_app.hpp"
#include "platform/posix/single_instance.hpp"
#include "util/fatal.hpp"

namespace {

int run_launcher(int argc, char** argv) {
  using namespace velkor;
  const auto started = std::chrono::steady_clock::now();
  const posix::InstancePlace place = posix::instance_place(std::string(app_identifier));
  const std::optional<posix::FirstInstance> first = posix::claim_first_instance(place);
  if (!first) {
    // Its arguments are ignored by the running instance, and so is a failed delivery.
    posix::hand_over_to_running(place.socket, posix::this_launch(argc, argv));
    return 0;
  }
  // The lock's descriptor is never closed: the lock is held until the process ends.
  const AppLaunch launch{started, first->listen_fd};
  load_app_entry()(&launch);
  return 0;  // not reached: the program ends the process itself
}

}  // namespace

int main(int argc, char** argv) { return velkor::guarded(run_launcher, argc, argv); }
