#pragma once
// Finding the program's library next to the running executable.
#include "app_entry.hpp"

namespace velkor {

// Loads the library from the executable's own folder (symbolic links resolved, so any
// working directory or link to the executable does) and returns its entry. A failure ends
// the process with exit code 1 and the loader's text.
AppEntry load_app_entry();

}  // namespace velkor
