#include "platform/gtk/view_mapping.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "util/fatal.hpp"

// WebKitGTK 2.50 without compositing: when a window's first draw lands just after its new
// web process has launched, the UI thread waits up to 500 ms for an update while the web
// process waits on the UI thread for its network-process connection, and the splash
// shows nothing for half a second. A view first mapped once its load has committed
// never draws that early. This can go when WebKit no longer blocks the UI thread there.

namespace velkor::gtk {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer held);
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer held);

void map_now(WebKitWebView* view, gpointer held) {
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(guarded_entry<on_load_changed>), held);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(guarded_entry<on_load_failed>), held);
  gtk_widget_set_child_visible(GTK_WIDGET(held), TRUE);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer held) {
  if (event == WEBKIT_LOAD_COMMITTED) map_now(view, held);
}

// A failed load shows an error page instead; that needs the view too.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer held) {
  map_now(view, held);
  return FALSE;
}

// The widget in the window's box that holds the view, or the view itself. Only a box
// honours a child kept invisible when it maps its children; the fixed windows' holder
// (a GtkLayout) maps its child all the same, which GTK refuses with a critical warning.
GtkWidget* held_in_box(WindowRecord& record) {
  GtkWidget* widget = GTK_WIDGET(record.view);
  while (gtk_widget_get_parent(widget) && gtk_widget_get_parent(widget) != record.layout)
    widget = gtk_widget_get_parent(widget);
  return widget;
}

}  // namespace

void map_view_once_committed(WindowRecord& record) {
  GtkWidget* held = held_in_box(record);
  gtk_widget_set_child_visible(held, FALSE);
  g_signal_connect(record.view, "load-changed", G_CALLBACK(guarded_entry<on_load_changed>), held);
  g_signal_connect(record.view, "load-failed", G_CALLBACK(guarded_entry<on_load_failed>), held);
}

}  // namespace velkor::gtk
