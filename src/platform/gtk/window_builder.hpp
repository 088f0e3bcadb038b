#pragma once
// Builds a window and its web view from a WindowSpec.
#include <memory>

#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Builds the widgets with every property of the WindowSpec and connects their signals; the
// page is not loaded yet. Nothing when the window cannot be built.
std::unique_ptr<WindowRecord> create_window(GtkShell& shell, WindowSpec desc);

// The address a window loads: "velkor://localhost/" + the name of a local page, else the
// web address as given.
std::string content_address(const WindowContent& content);

}  // namespace velkor::gtk
