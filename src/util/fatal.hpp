#pragma once
#include <exception>
#include <string_view>
#include <utility>

namespace velkor {

// Ends the process at once for a programming error: one line on standard error, then
// abort. No exit handlers, no clean-up.
[[noreturn]] void fatal(std::string_view message);

// Ends the process for an ordinary failure that keeps the program from running (no
// display, a lock folder that is refused, a missing library): one line on standard
// error, then exit code 1. Nothing went wrong inside the program, so no crash report.
[[noreturn]] void fail(std::string_view message);

// A thread that could not be started, `error` being the errno value: the system refusing
// one (EAGAIN: a limit on processes or on memory) ends as fail() does, anything else (an
// attribute it calls invalid) as fatal(); either way with `what` and the system's text.
[[noreturn]] void thread_not_started(std::string_view what, int error);

// The same for an exception that reached a place it must not pass: its text in one line.
[[noreturn]] void fatal_exception(std::exception_ptr error) noexcept;

// Runs an entry point that C code or a thread's start calls: an exception that reaches it
// ends the program with fatal's one line instead of std::terminate's report.
template <class Entry, class... Args>
decltype(auto) guarded(Entry&& entry, Args&&... args) noexcept {
  try {
    return std::forward<Entry>(entry)(std::forward<Args>(args)...);
  } catch (...) {
    fatal_exception(std::current_exception());
  }
}

// `guarded_entry<callback>`: a function of callback's own type that runs it guarded, to
// hand to a C library in its place.
template <auto callback>
struct GuardedEntry;
template <class Result, class... Args, Result (*callback)(Args...)>
struct GuardedEntry<callback> {
  static Result call(Args... args) noexcept { return guarded(callback, args...); }
};
template <auto callback>
inline constexpr auto guarded_entry = &GuardedEntry<callback>::call;

}  // namespace velkor
