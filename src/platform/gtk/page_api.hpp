#pragma once
// The page API: the global object of every top-level page and the channel its commands
// travel through.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Adds the page-API scripts and the command handler to the window's web view; called
// before the window's own initialisation scripts.
void install_page_api(WindowRecord& record);

}  // namespace velkor::gtk
