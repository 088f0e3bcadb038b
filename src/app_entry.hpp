#pragma once
// The seam between the small `velkor` launcher and the program's library, which the
// launcher loads only when this launch is the first instance.
#include <chrono>

namespace velkor {

struct AppLaunch {
  // The run's start instant, taken first thing in main, before the library is loaded;
  // the splash's minimum time counts from it.
  std::chrono::steady_clock::time_point started;
  int listen_fd;  // the listening socket for the hand-overs of later launches
};

// The library's name comes from the build (VELKOR_APP_LIBRARY); its entry is this symbol.
inline constexpr const char* app_entry_symbol = "velkor_run_app";
using AppEntry = void (*)(const AppLaunch*);

}  // namespace velkor

// Runs the program; never returns: the process ends with the event loop's exit code.
extern "C" [[noreturn]] void velkor_run_app(const velkor::AppLaunch* launch);
