#pragma once
// What X shows of a window where the toolkit has not drawn it: the backdrop's colour from the
// window's first frame, and a picture of the window at the moment it comes into sight.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Draws the description's backdrop under the window's page; call once, when it is built.
void connect_backdrop(WindowRecord& record, const WindowSpec& desc);

// Makes a picture of the window as it is drawn now, page included, its X background until
// the toolkit's next frame: a window mapped anew then shows its page at once, not its bare
// background. X keeps nothing of a window off the screen, nor of one mapped again.
void picture_as_background(GtkWidget* window);

}  // namespace velkor::gtk
