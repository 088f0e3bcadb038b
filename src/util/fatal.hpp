#pragma once
#include <string_view>

namespace velkor {

// Ends the process at once for a programming error: one line on standard error, then
// abort. No exit handlers, no clean-up.
[[noreturn]] void fatal(std::string_view message);

// Ends the process for an ordinary failure that keeps the program from running (no
// display, a lock folder that is refused, a missing library): one line on standard
// error, then exit code 1. Nothing went wrong inside the program, so no crash report.
[[noreturn]] void fail(std::string_view message);

}  // namespace velkor
