#pragma once
// The web view's signals: which top-level navigations the window's handler judges,
// new-window requests, page loads and the page's script dialogs.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

void connect_web_view_signals(WindowRecord& record);

}  // namespace velkor::gtk
