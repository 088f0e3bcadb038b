#pragma once
#include <string_view>

namespace velkor {

// Ends the process at once for a programming error or a failed start-up: one line on
// standard error, then abort. No exit handlers, no clean-up.
[[noreturn]] void fatal(std::string_view message);

}  // namespace velkor
