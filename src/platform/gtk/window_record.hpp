#pragma once
// What the shell keeps of one window: its widgets, the handlers of its WindowSpec and the
// properties that pages may query.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/shell.hpp"

#include <gdk/gdk.h>

typedef struct _GCancellable GCancellable;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace velkor::gtk {

class GtkShell;

// Whether the user can see the window: Unseen is mapped where nobody sees it (off the screen,
// unmanaged), waiting for its page's paint (window_staging.hpp).
enum class Seen { Unmapped, Unseen, Shown };

// What let a window that waits for its paint show: a frame of its page in its view, the wait's
// time limit, or, where it cannot be drawn unseen, its load's end.
enum class ShownBy { NotYet, Frame, Limit, LoadEnd };

struct WindowRecord;
using FrameCallback = void (*)(WindowRecord& record);

// The questions frame_probe.hpp asks, while they wait for an answer.
struct FrameProbes {
  GCancellable* page_frames = nullptr;  // the page's two frames, asked for
  FrameCallback page_frames_done = nullptr;
  unsigned long view_draw = 0;  // the view's "draw" handler that looks for a frame
  FrameCallback view_framed = nullptr;
  unsigned idle_ticks = 0;  // counts the view's frames without a new one from its web process
  int ticks_waited = 0;
};

struct StagingState {
  Seen seen = Seen::Unmapped;
  bool paints_first = false;   // built hidden with paint_before_shown
  bool committed = false;      // its current page has come in
  bool loaded = false;         // its load has finished since its page came in
  bool load_replaced = false;  // a failed load whose end comes after the page shown in its place began
  bool page_frames = false;    // the page has drawn two frames since it came in
  bool painted = false;        // and its view has drawn one of them: it can be shown
  ShownBy painted_by = ShownBy::NotYet;
  bool show_when_painted = false;
  bool focus_when_painted = false;
  bool kept_hidden = false;  // hidden on request: a finished load no longer maps it unseen
  bool drawn_plainly = false;  // without WebKit's compositing until in sight, where it cannot be unseen
  int usual_policy = 0;        // the view's hardware acceleration policy before that
  int x = 0, y = 0;          // where the window goes when it comes into sight
  unsigned limit = 0;        // the timer that shows a window whose paint does not come
  FrameProbes probes;
  // Work that waits for the window to come into sight (Shell::when_shown), and the window's
  // frames counted since it was shown, until it is taken to be in sight.
  std::vector<std::function<void()>> when_shown;
  bool in_sight = false;
  unsigned sight_tick = 0;
  int sight_frames = 0;
  GdkRGBA backdrop{0, 0, 0, 0};
  int backdrop_radius = 0;
};

struct WindowRecord {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  GtkWidget* layout = nullptr;  // a vertical box: the menu bar when there is one, the web view
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkAccelGroup* accel_group = nullptr;  // the application menu's keys, once attached

  // Not readable back from GTK 3.
  bool maximizable = true;
  bool always_on_top = false;
  // Kept from the window's state and focus events.
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;

  StagingState staging;

  std::function<bool(const Url&)> on_navigation;
  std::function<bool(const Url&)> keeps_origin;
  std::function<void(PageLoad, const std::string&)> on_page_load;
  std::function<std::string(const LoadFailure&)> on_load_failed;
  // The address that the navigation handler last let through. It is kept across loads:
  // the handler answers the same for the same address, so it is not asked again.
  std::string passed_url;
  // The address of the top document that came in last, unless it was about:srcdoc: the page
  // that the window goes back to from there (web_view_signals.cpp).
  std::string shown_url;

  // Event listeners that the current document registered: event name → listener ids.
  std::map<std::string, std::set<long long>, std::less<>> listeners;
};

}  // namespace velkor::gtk
