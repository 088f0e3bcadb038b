#pragma once
// The application menu on one window: a GtkMenuBar built from the data and the keys of
// its entries on a GtkAccelGroup of the window.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Replaces any menu the window had. An undecorated window (the splash card) gets the
// keys but no visible bar, which would cover its page.
void attach_menu(WindowRecord& record, const MenuBar& menu);

}  // namespace velkor::gtk
