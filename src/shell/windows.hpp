#pragma once
// The splash and main windows, and how the splash gives way to the main window.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace velkor {

inline constexpr std::chrono::milliseconds splash_minimum{1600};
inline constexpr std::chrono::seconds splash_fallback_delay{10};
// The splash card's colour where its gradient is widest (ui/splash.html's .card).
inline constexpr std::string_view splash_card_colour = "#0c2b27";

WindowSpec splash_window_spec();
// The hidden main window on `address`, with its navigation filter, page-load hook and
// page for an address that cannot be reached; the caller adds the page scripts.
WindowSpec main_window_spec(Shell& shell, std::string address);

void on_main_page_load(Shell& shell, PageLoad event);

// Once per run, whoever calls first: closes the splash no earlier than 1600 ms after
// start, then brings the main window forward unless an update check has recorded an
// update by then. Any thread; the caller does not wait.
void begin_splash_handover(Shell& shell);

// Whole milliseconds still to wait, from the time elapsed since start.
std::uint64_t splash_delay_ms(std::chrono::nanoseconds elapsed);

void close_splash_after(Shell& shell, std::uint64_t delay_ms);
void splash_fallback_timer(Shell& shell);
void focus_main_window(Shell& shell);
void on_second_instance(Shell& shell, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace velkor
