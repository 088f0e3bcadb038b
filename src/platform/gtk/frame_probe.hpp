#pragma once
// Two questions WebKit answers no other way: has the page drawn frames of what it shows now,
// and has the view a frame of it to put on the screen. Neither reads anything back from the
// display: the one asks the page, the other watches the view's own draws.
#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Asks the page for two animation frames; `done` runs once they have come (or the page could
// not say: it went on to a new document, or its process ended). Replaces an earlier question.
void ask_page_frames(WindowRecord& record, FrameCallback done);

// Watches the view's draws until one puts a frame of the page there; `framed` runs then. The
// frame it waits for is the next its web process sends; with none after a few frames, the one
// the view holds counts.
void watch_view_frame(WindowRecord& record, FrameCallback framed);

// Drops both questions; call before the record goes.
void stop_frame_probes(WindowRecord& record);

}  // namespace velkor::gtk
