#pragma once
// The blocking information box of the program.
#include <string>

#include "platform/shell.hpp"

namespace velkor::gtk {

// Builds and shows the box on the main thread, without a nested loop, and waits on the
// calling thread for the answer: true only for the first button (or OK). On the main
// thread no box can be waited for, so it answers false at once and shows nothing.
bool show_message_box(const MessageBox& box, const std::string& default_title);

}  // namespace velkor::gtk
