#pragma once
// How a window comes into sight: a window built hidden with paint_before_shown is mapped
// unseen once its page commits and shows only once its load has finished and its page has
// painted, so that it is never seen empty; and a window's backdrop, drawn under its page
// from the first frame on.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Connects the window's backdrop and its unseen mapping; call once, when it is built.
void connect_staging(WindowRecord& record, const WindowSpec& desc);

// WindowOp::Show (focus false) and Focus (true): a window waiting for its paint shows when
// the paint comes, or after a time limit.
void show_window(WindowRecord& record, bool focus);
void hide_window(WindowRecord& record);

// Ends what waits on the window; call before the record goes.
void end_staging(WindowRecord& record);

}  // namespace velkor::gtk
