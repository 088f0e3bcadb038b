#pragma once
// The two update checks: once at start-up, where a newer version forces the update,
// and from the menu, which answers in a dialog unless a newer version is published.
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace velkor {

inline constexpr std::string_view update_check_title = "检查更新";
inline constexpr std::string_view update_check_failed = "检查更新失败，请检查网络后稍后再试";
std::string up_to_date_text();  // "当前已是最新版本（v1.2.6）"

// Worker-thread tasks; neither is waited for. Both need an UpdateSource registered.
void startup_update_check(Shell& shell);
void manual_update_check(Shell& shell);

// Main thread: the update window takes the place of every other window.
void show_forced_update(Shell& shell);
void show_update_window_task(Shell& shell);

}  // namespace velkor
