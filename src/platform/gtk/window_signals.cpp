/*
 * Connects the GtkWindow's signals to the record. Close requests go to the program's window_event
 * handler, which may cancel them. Focus changes update record.focused and are reported the same
 * way, window-state events refresh the fullscreen, maximized and minimized flags, and realize
 * takes maximise away where the record forbids it. On destruction, every handler carrying the
 * record is disconnected and the shell forgets the record.
 */
#include "platform/gtk/window_signals.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_shell.hpp"
#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

void send_window_event(WindowRecord& record, WindowEvent& event) {
  const Handlers& handlers = record.shell->handlers();
  // Without a window_event handler the event is dropped, and a close then goes ahead.
  if (handlers.window_event) handlers.window_event(*record.shell, event);
}

// A close request, from the window manager or from window_op(Close): the program's
// handler may cancel it; TRUE keeps the window.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  WindowEvent event{record.label, WindowEventKind::CloseRequested};
  send_window_event(record, event);
  // close_cancelled is read after the handler returns, because the handler gets the event by
  // reference.
  return event.close_cancelled ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  // Nothing may reach the record once it is gone.
  g_signal_handlers_disconnect_by_data(widget, data);
  g_signal_handlers_disconnect_by_data(record.view, data);
  g_signal_handlers_disconnect_by_data(record.content, data);
  record.shell->forget_window(record);
}

void focus_changed(WindowRecord& record, bool focused) {
  record.focused = focused;
  WindowEvent event{record.label, focused ? WindowEventKind::Focused : WindowEventKind::Unfocused};
  send_window_event(record, event);
}

gboolean on_focus_in_event(GtkWidget*, GdkEvent*, gpointer data) {
  focus_changed(*static_cast<WindowRecord*>(data), true);
  // FALSE lets GTK's own focus handling run too.
  return FALSE;
}

gboolean on_focus_out_event(GtkWidget*, GdkEvent*, gpointer data) {
  focus_changed(*static_cast<WindowRecord*>(data), false);
  return FALSE;
}

gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  // Each flag follows new_window_state as a whole, so a state that ends clears its flag.
  record.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  record.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  record.minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

// The maximise function can only be taken away from a window that exists on the
// display.
void on_realize(GtkWidget* widget, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  if (record.maximizable || !gtk_window_get_resizable(record.window)) return;
  // With GDK_FUNC_ALL set, the other bits name the functions to remove, so this offers every
  // function except maximise.
  gdk_window_set_functions(gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

}  // namespace

void connect_window_signals(WindowRecord& record) {
  GtkWidget* window = GTK_WIDGET(record.window);
  g_signal_connect(window, "delete-event", G_CALLBACK(guarded_entry<on_delete_event>), &record);
  g_signal_connect(window, "destroy", G_CALLBACK(guarded_entry<on_destroy>), &record);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(guarded_entry<on_focus_in_event>), &record);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(guarded_entry<on_focus_out_event>), &record);
  g_signal_connect(window, "window-state-event", G_CALLBACK(guarded_entry<on_window_state_event>), &record);
  g_signal_connect(window, "realize", G_CALLBACK(guarded_entry<on_realize>), &record);
}

}  // namespace velkor::gtk
