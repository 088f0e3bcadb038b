#pragma once
// The one road by which the program ends itself, and the guard on window closes.
#include <filesystem>
#include <string_view>

#include "platform/shell.hpp"

namespace velkor {

inline constexpr std::string_view settings_file_name = "settings.json";

// True only when the text is one JSON object whose "skipCloseConfirm" is the literal true.
bool skip_close_confirm(std::string_view settings_text);
// Reads the settings file afresh; anything missing or unreadable counts as false.
bool skip_close_confirm_in(const std::filesystem::path& settings_file);

void request_quit(Shell& shell);
void confirm_quit(Shell& shell);
void handle_window_event(Shell& shell, WindowEvent& event);
void exit_after_install(Shell& shell);
// Sets `quitting`, then asks the shell to end the program with code 0.
void exit_program(Shell& shell);

}  // namespace velkor
