#pragma once
// The GtkWindow's signals: close requests, destruction, focus and window state.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

void connect_window_signals(WindowRecord& record);

}  // namespace velkor::gtk
