#include "platform/gtk/view_mapping.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// WebKitGTK 2.50 without compositing: when a window's first draw lands just after its new
// web process has launched, the UI thread waits up to 500 ms for an update while the web
// process waits on the UI thread for its network-process connection, and the splash
// shows nothing for half a second. A view first mapped once its load has committed
// never draws that early. This can go when WebKit no longer blocks the UI thread there.

namespace velkor::gtk {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer);
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer);

void map_now(WebKitWebView* view) {
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed), nullptr);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_failed), nullptr);
  gtk_widget_set_child_visible(GTK_WIDGET(view), TRUE);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) map_now(view);
}

// A failed load shows an error page instead; that needs the view too.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer) {
  map_now(view);
  return FALSE;
}

}  // namespace

void map_view_once_committed(WindowRecord& record) {
  gtk_widget_set_child_visible(GTK_WIDGET(record.view), FALSE);
  g_signal_connect(record.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(record.view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace velkor::gtk
