#pragma once
// The update window: the local update page, told about the recorded update by "upd:init"
// as its load ends and shown once it has drawn that.
#include "platform/shell.hpp"

namespace velkor {

WindowSpec update_window_spec(Shell& shell);

// Main thread. Builds the window hidden, or brings an existing one forward with a
// fresh "upd:init". A window that cannot be built is left out silently.
void open_update_window(Shell& shell);

// Every finished load of the update page, a reload included, sends "upd:init"; its paint
// that follows shows the window.
void on_update_page_load(Shell& shell, PageLoad event);

// The recorded update for the page; the empty object when none is recorded.
Json update_init_payload(Shell& shell);

}  // namespace velkor
