#pragma once
// The setup step, which the shell runs once when its event loop starts.
#include <optional>
#include <string>

#include "platform/shell.hpp"

namespace velkor {

// The splash and the hidden main window, the menu bar, then the start-up update check.
// Answers an error text when the main window cannot be built.
std::optional<std::string> setup_windows_and_menu(Shell& shell);

}  // namespace velkor
