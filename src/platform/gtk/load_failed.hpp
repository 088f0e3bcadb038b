#pragma once
// The window's own page in place of a top-level load that failed before any answer.
#include <glib.h>

#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Shows the page that the window's handler makes for the failure; false when the window
// has no handler, so that the web view shows its own error text.
bool show_load_failed_page(WindowRecord& record, const char* failing_uri, const GError* error);

}  // namespace velkor::gtk
