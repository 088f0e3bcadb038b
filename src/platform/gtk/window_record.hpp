#pragma once
// What the shell keeps of one window: its widgets, the handlers of its WindowSpec and the
// properties that pages may query.
#include <functional>
#include <map>
#include <set>
#include <string>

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

// Whether the user can see the window: Unseen is mapped off the screen or fully transparent,
// waiting for its page's paint (window_staging.hpp).
enum class Seen { Hidden, Unseen, Shown };

struct StagingState {
  Seen seen = Seen::Hidden;
  bool paints_first = false;  // built hidden with paint_before_shown
  bool painted = false;       // its page has drawn since it was last mapped unseen
  bool page_drawn = false;    // its page's two frames have come since its document or the map
  bool loaded = false;        // its load has finished since its document came
  bool show_when_painted = false;
  bool focus_when_painted = false;
  bool kept_hidden = false;  // hidden on request: a finished load no longer maps it unseen
  bool by_opacity = false;   // unseen through opacity 0, else off the screen at x, y's row
  bool skip_taskbar = false;
  int x = 0, y = 0;  // where the window goes when it shows
  int ticks = 0;
  unsigned tick = 0;                   // the window's frame-clock callback after the page's frames
  unsigned limit = 0;                  // the timer that shows a window whose paint does not come
  GCancellable* paint_check = nullptr;  // the page's two frames, asked for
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
