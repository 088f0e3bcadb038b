#pragma once
// The one script that the program may have run at the start of a window's later documents.
#include <string>

#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Replaces the window's load script; an empty script removes it. Main thread only.
void replace_load_script(WindowRecord& record, const std::string& source);

}  // namespace velkor::gtk
