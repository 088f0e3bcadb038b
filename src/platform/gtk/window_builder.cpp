#include "platform/gtk/window_builder.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/page_store.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/page_api.hpp"
#include "platform/gtk/view_mapping.hpp"
#include "platform/gtk/web_view_signals.hpp"
#include "platform/gtk/window_signals.hpp"
#include "platform/gtk/window_staging.hpp"

namespace velkor::gtk {
namespace {

void apply_transparency(GtkWindow* window, WebKitWebView* view) {
  // With an RGBA visual the window is see-through wherever a compositor runs, also one
  // started later; without a compositor X shows black there, which the dark splash card
  // hides best at its rounded corners.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
    gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

void add_init_scripts(WebKitUserContentManager* content, const std::vector<std::string>& scripts) {
  for (const std::string& source : scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

// Puts the web view into the window's box and sizes the window.
void place_view(WindowRecord& record, const WindowSpec& desc) {
  GtkWidget* view = GTK_WIDGET(record.view);
  if (!desc.resizable) {
    // A fixed window takes its size from its content, and a web view asks for its
    // page's height: a page as tall as its viewport (100vh) would keep whatever height
    // it first had. A holder of the exact inner size gives the view that size alone.
    GtkWidget* holder = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_size_request(holder, desc.inner_size.width, desc.inner_size.height);
    gtk_widget_set_size_request(view, desc.inner_size.width, desc.inner_size.height);
    gtk_layout_put(GTK_LAYOUT(holder), view, 0, 0);
    gtk_box_pack_end(GTK_BOX(record.layout), holder, TRUE, TRUE, 0);
    gtk_window_set_resizable(record.window, FALSE);
    return;
  }
  gtk_box_pack_end(GTK_BOX(record.layout), view, TRUE, TRUE, 0);
  gtk_window_set_default_size(record.window, desc.inner_size.width, desc.inner_size.height);
  if (desc.min_size) gtk_widget_set_size_request(view, desc.min_size->width, desc.min_size->height);
}

}  // namespace

std::string content_address(const WindowContent& content) {
  if (content.kind == WindowContent::Kind::External) return content.address;
  return std::string(local_origin) + "/" + content.address;
}

std::unique_ptr<WindowRecord> create_window(GtkShell& shell, WindowSpec desc) {
  auto record = std::make_unique<WindowRecord>();
  record->shell = &shell;
  record->label = desc.label;
  record->maximizable = desc.maximizable;
  record->always_on_top = desc.always_on_top;
  record->on_navigation = std::move(desc.on_navigation);
  record->keeps_origin = std::move(desc.keeps_origin);
  record->on_page_load = std::move(desc.on_page_load);
  record->on_load_failed = std::move(desc.on_load_failed);

  record->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  record->content = webkit_user_content_manager_new();
  record->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", record->content, nullptr));
  g_object_unref(record->content);  // the web view holds it
  record->layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  place_view(*record, desc);
  gtk_container_add(GTK_CONTAINER(record->window), record->layout);

  gtk_window_set_title(record->window, desc.title.c_str());
  gtk_window_set_decorated(record->window, desc.decorations);
  gtk_window_set_keep_above(record->window, desc.always_on_top);
  gtk_window_set_skip_taskbar_hint(record->window, desc.skip_taskbar);
  gtk_window_set_skip_pager_hint(record->window, desc.skip_taskbar);
  if (desc.centered) gtk_window_set_position(record->window, GTK_WIN_POS_CENTER);
  if (desc.transparent) apply_transparency(record->window, record->view);
  // An undecorated X11 window gets no shadow from the window manager, and a decorated
  // one gets the manager's own: `shadow` needs no call here.

  install_page_api(*record);
  add_init_scripts(record->content, desc.init_scripts);
  connect_window_signals(*record);
  map_view_once_committed(*record);
  connect_web_view_signals(*record);
  connect_staging(*record, desc);

  gtk_widget_show_all(record->layout);
  // A window built hidden still loads its page; it is mapped when first shown.
  if (desc.visible) gtk_window_present(record->window);
  return record;
}

}  // namespace velkor::gtk
