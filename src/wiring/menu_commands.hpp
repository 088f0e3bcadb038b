#pragma once
// What the entries of the menu bar (shell/menu.hpp) do.
#include <string_view>

#include "platform/shell.hpp"

namespace velkor {

// Runs the entry's command; an unknown id does nothing.
void handle_menu_command(Shell& shell, std::string_view id);

}  // namespace velkor
