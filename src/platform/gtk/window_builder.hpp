#pragma once
// Builds a window and its web view from a WindowSpec.
#include <memory>

#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Builds the widgets with every property of the WindowSpec and connects their signals; the
// page is not loaded yet. Nothing when the window cannot be built.
std::unique_ptr<WindowRecord> create_window(GtkShell& shell, WindowSpec desc);

// Starts loading the window's content; called once the window is registered, so that
// the first load events find it.
void load_window_content(WindowRecord& record);

// "velkor://localhost/" + the page name.
std::string local_page_address(std::string_view page_name);

}  // namespace velkor::gtk
