#pragma once
// What the shell keeps of one window: its widgets, the handlers of its WindowSpec and the
// properties that pages may query.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/shell.hpp"

typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace velkor::gtk {

class GtkShell;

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

  std::function<bool(const Url&)> on_navigation;
  std::function<bool(const Url&)> keeps_origin;
  std::function<void(PageLoad, const std::string&)> on_page_load;
  std::function<std::string(const LoadFailure&)> on_load_failed;
  // The address that the navigation handler last let through. It is kept across loads:
  // the handler answers the same for the same address, so it is not asked again.
  std::string passed_url;

  // Event listeners that the current document registered: event name → listener ids.
  std::map<std::string, std::set<long long>, std::less<>> listeners;
};

}  // namespace velkor::gtk
