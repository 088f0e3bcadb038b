#pragma once
// Where the update checks get the published update: the program registers the fetch
// of the service's document; tests register a stand-in with the fake shell.
#include <functional>

#include "state/app_state.hpp"
#include "util/expected.hpp"

namespace velkor {

struct UpdateSource {
  std::function<Expected<UpdateInfo>()> fetch;
};

}  // namespace velkor
