#pragma once
// When a window's web view first draws.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Keeps the window's web view unmapped until its first load has committed or failed;
// the window itself is shown as its description says. Connect before the window's
// other load handlers, which may end a failure's emission.
void map_view_once_committed(WindowRecord& record);

}  // namespace velkor::gtk
