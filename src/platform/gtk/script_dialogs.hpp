#pragma once
// window.alert and window.confirm of a page as GTK message dialogs.
typedef struct _WebKitScriptDialog WebKitScriptDialog;
typedef struct _WebKitWebView WebKitWebView;

namespace velkor::gtk {

// The web view's "script-dialog" handler; the window record is the data. Answers
// whether the shell took the dialog (alert and confirm); WebKit shows the others.
int on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, void* data);

}  // namespace velkor::gtk
