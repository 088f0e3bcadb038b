/*
 * Answers pages' read-only questions about windows and web views. window_operation and
 * webview_operation return nullopt for an operation they do not know, a value for one they answer,
 * or an error when the "label" argument names no window; target_of chooses the window. Sizes and
 * positions are GTK's logical pixels multiplied by the widget's scale factor. The window states
 * come from flags the record keeps from window events, not from GTK.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/shell_operations.hpp"

// The "window" and "webview" queries: pages may read, never change, a window.

namespace velkor::gtk {
namespace {

// The window a query names by "label", else the caller's own.
WindowRecord* target_of(WindowRecord& caller, const Json& args) {
  // A missing or non-string label means the caller, and a label that matches no window gives null.
  auto label = args.find("label");
  if (label == args.end() || !label->is_string()) return &caller;
  return caller.shell->find(label->get<std::string>());
}

Json size_json(int width, int height) { return Json{{"height", height}, {"width", width}}; }

// Sizes and positions in physical pixels.
Json view_size(WindowRecord& record) {
  // This uses the view's allocation, so a menu bar is not counted: 800 by 600 at scale 2 gives
  // 1600 by 1200.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(record.view));
  return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(record.view)) * scale,
                   gtk_widget_get_allocated_height(GTK_WIDGET(record.view)) * scale);
}

Json outer_size(WindowRecord& record) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(record.window));
  // The frame extents, decorations included, exist only once the window is realized; before that,
  // gtk_window_get_size answers.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record.window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return size_json(frame.width * scale, frame.height * scale);
  }
  int width = 0, height = 0;
  gtk_window_get_size(record.window, &width, &height);
  return size_json(width * scale, height * scale);
}

Json position(WindowRecord& record) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(record.window));
  int x = 0, y = 0;
  gtk_window_get_position(record.window, &x, &y);
  return Json{{"x", x * scale}, {"y", y * scale}};
}

std::optional<Json> window_query(WindowRecord& record, std::string_view operation) {
  GtkWidget* widget = GTK_WIDGET(record.window);
  if (operation == "title") {
    const char* title = gtk_window_get_title(record.window);
    return Json(title ? title : "");
  }
  if (operation == "is_fullscreen") return Json(record.fullscreen);
  if (operation == "is_maximized") return Json(record.maximized);
  if (operation == "is_minimized") return Json(record.minimized);
  if (operation == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(widget)));
  if (operation == "is_focused") return Json(record.focused);
  // is_maximizable is true only when the record allows maximising and the window is resizable.
  const bool resizable = gtk_window_get_resizable(record.window);
  if (operation == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(record.window)));
  if (operation == "is_resizable") return Json(resizable);
  if (operation == "is_maximizable") return Json(record.maximizable && resizable);
  if (operation == "is_always_on_top") return Json(record.always_on_top);
  // These three are answered true for every window.
  if (operation == "is_minimizable" || operation == "is_closable" || operation == "is_enabled") return Json(true);
  if (operation == "inner_size") return view_size(record);
  if (operation == "outer_size") return outer_size(record);
  // Both positions answer with gtk_window_get_position.
  if (operation == "inner_position" || operation == "outer_position") return position(record);
  if (operation == "scale_factor") return Json(gtk_widget_get_scale_factor(widget));
  return std::nullopt;
}

Expected<Json> no_window() { return Error{"no such window"}; }

}  // namespace

OperationResult window_operation(WindowRecord& caller, std::string_view operation, const Json& args) {
  if (operation == "get_all_windows") {
    Json labels = Json::array();
    for (WindowRecord* record : caller.shell->windows()) labels.push_back(record->label);
    return Expected<Json>(labels);
  }
  WindowRecord* target = target_of(caller, args);
  std::optional<Json> answer = target ? window_query(*target, operation) : std::nullopt;
  if (answer) return Expected<Json>(*answer);
  // A label that matched no window is an error only for an operation window_query knows, which is
  // found out by asking the caller; any other operation stays unanswered.
  if (!target && window_query(caller, operation)) return no_window();
  return std::nullopt;
}

OperationResult webview_operation(WindowRecord& caller, std::string_view operation, const Json& args) {
  if (operation == "get_all_webviews") {
    Json views = Json::array();
    for (WindowRecord* record : caller.shell->windows())
      views.push_back(Json{{"label", record->label}, {"windowLabel", record->label}});
    return Expected<Json>(views);
  }
  // Other operations are left unanswered before any label is looked up.
  if (operation != "webview_size" && operation != "webview_position") return std::nullopt;
  WindowRecord* target = target_of(caller, args);
  if (!target) return no_window();
  if (operation == "webview_size") return Expected<Json>(view_size(*target));
  // The web view sits below the menu bar, if the window shows one.
  GtkAllocation allocation;
  // The allocation's x and y place the view inside the window and are scaled like the sizes.
  gtk_widget_get_allocation(GTK_WIDGET(target->view), &allocation);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(target->view));
  return Expected<Json>(Json{{"x", allocation.x * scale}, {"y", allocation.y * scale}});
}

}  // namespace velkor::gtk
