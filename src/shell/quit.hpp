#pragma once
// The one road by which the program ends itself, and the guard on window closes.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/shell.hpp"

namespace velkor {

inline constexpr std::string_view settings_file_name = "settings.json";
// Far above what its one key needs; a larger file counts as unreadable.
inline constexpr std::size_t settings_file_limit = 16 * 1024;

// True only when the text is one JSON object whose "skipCloseConfirm" is the literal true.
bool skip_close_confirm(std::string_view settings_text);
// Reads the settings file afresh; anything missing or unreadable counts as false, and so
// does anything but a regular file of up to settings_file_limit bytes.
bool skip_close_confirm_in(const std::filesystem::path& settings_file) noexcept;

void request_quit(Shell& shell);
void confirm_quit(Shell& shell);
void handle_window_event(Shell& shell, WindowEvent& event);
void exit_after_install(Shell& shell);
// Sets `quitting`, then asks the shell to end the program with code 0.
void exit_program(Shell& shell);

}  // namespace velkor
