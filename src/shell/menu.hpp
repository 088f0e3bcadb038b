#pragma once
// The Chinese menu bar and what its entries do.
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace velkor {

// The bar; what its entries do is handle_menu_command (wiring/menu_commands.hpp).
MenuBar menu_bar();

void navigate_main_to(Shell& shell, std::string_view path);
void eval_in_main_window(Shell& shell, std::string script);
void step_zoom(Shell& shell, double step);
void reset_zoom(Shell& shell);

// The shortest decimal that reads back as the same double, never with an exponent;
// a whole number has no point.
std::string format_zoom(double value);
std::string zoom_script(double value);

std::string about_text();
// Blocks the calling thread until the box is dismissed.
void show_message(Shell& shell, const std::string& title, const std::string& text);

}  // namespace velkor
