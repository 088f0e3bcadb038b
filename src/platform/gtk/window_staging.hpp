#pragma once
// How a window comes into sight. A window built hidden with paint_before_shown is mapped unseen
// once its page commits, and comes into sight only once its load has finished, its page has
// drawn and its view holds a frame of that, so that it is never seen empty.
#include <functional>
#include <vector>

#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Connects the window's backdrop and its unseen mapping; call once, when it is built.
void connect_staging(WindowRecord& record, const WindowSpec& desc);

// WindowOp::Show (focus false) and Focus (true): a window waiting for its paint comes into
// sight when the paint comes, or at a time limit.
void show_window(WindowRecord& record, bool focus);
void hide_window(WindowRecord& record);

// Shell::when_shown for this window; main thread.
void when_shown(WindowRecord& record, std::function<void()> work);

// Ends what waits on the window; call before the record goes. Answers the work that waited
// for the window to come into sight, for the caller to run once the record is gone.
std::vector<std::function<void()>> end_staging(WindowRecord& record);

}  // namespace velkor::gtk
