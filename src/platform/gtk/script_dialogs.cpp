#include "platform/gtk/script_dialogs.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/window_record.hpp"
#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

// The page waits for the answer while the main loop runs on: the dialog keeps a
// reference to WebKit's request and closes it when the dialog goes, also when its
// window goes first (a confirm then answers false).
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(request) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(request, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* request = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(request);
  webkit_script_dialog_unref(request);
}

}  // namespace

int on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, void* data) {
  auto& record = *static_cast<WindowRecord*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;

  GtkWidget* dialog = gtk_message_dialog_new(
      record.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(request));
  gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(record.window));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  webkit_script_dialog_ref(request);
  g_signal_connect(dialog, "response", G_CALLBACK(guarded_entry<on_response>), request);
  g_signal_connect(dialog, "destroy", G_CALLBACK(guarded_entry<on_destroy>), request);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace velkor::gtk
