/*
 * Builds a window's menu from MenuBar data. Each entry becomes a menu item when the window is
 * decorated, and also a key binding on an accel group that the window holds when its accelerator
 * text parses. attach_menu first tears down any earlier menu through detach_menu, then creates the
 * group, builds entries through build_entry, packs the bar above the layout's other children and
 * grows the window by the bar's height. Every item and key owns its own heap MenuAction, freed
 * through free_action; run_action sends it either to the fullscreen toggle or to the shell's
 * menu_command handler.
 */
#include "platform/gtk/menu_builder.hpp"

#include <gtk/gtk.h>

#include "platform/gtk/accelerator.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

// The bar is kept on the window's object data under this key so that detach_menu can find and
// destroy it.
constexpr char bar_key[] = "velkor-menu-bar";

// What choosing an entry does. The window is named by label, so that an action never
// reaches a window that is gone.
struct MenuAction {
  GtkShell* shell;
  std::string window_label;
  MenuEntry::Kind kind;
  std::string id;
};

// Fullscreen entries never reach the handler; any other entry does nothing when no menu_command
// handler is set.
void run_action(const MenuAction& action) {
  if (action.kind == MenuEntry::Kind::Fullscreen) {
    action.shell->window_op(action.window_label, WindowOp::ToggleFullscreen);
    return;
  }
  const Handlers& handlers = action.shell->handlers();
  if (handlers.menu_command) handlers.menu_command(*action.shell, action.id);
}

// Destroy notify for both signal data and closures; each one gets its own MenuAction, so each is
// freed exactly once.
void free_action(gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); }

void on_activate(GtkMenuItem*, gpointer data) { run_action(*static_cast<MenuAction*>(data)); }

// TRUE tells GTK that the key press was handled.
gboolean on_accel_activate(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  run_action(*static_cast<MenuAction*>(data));
  return TRUE;
}

struct Keys {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// Empty text, text that parse_accelerator rejects, or a key name GDK does not know all give no
// keys. With ctrl and shift set, for example, the mask is GDK_CONTROL_MASK | GDK_SHIFT_MASK; alt
// maps to GDK_MOD1_MASK.
std::optional<Keys> keys_for(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::optional<Accelerator> acc = parse_accelerator(text);
  if (!acc) return std::nullopt;
  Keys keys;
  keys.keyval = gdk_keyval_from_name(acc->key.c_str());
  if (keys.keyval == GDK_KEY_VoidSymbol || keys.keyval == 0) return std::nullopt;
  int mods = 0;
  if (acc->ctrl) mods |= GDK_CONTROL_MASK;
  if (acc->alt) mods |= GDK_MOD1_MASK;
  if (acc->shift) mods |= GDK_SHIFT_MASK;
  if (acc->super) mods |= GDK_SUPER_MASK;
  keys.modifiers = GdkModifierType(mods);
  return keys;
}

GtkWidget* build_entry(WindowRecord& record, const MenuEntry& entry, bool with_widget) {
  // Separators never get keys; without a widget they yield null and nothing is appended.
  if (entry.kind == MenuEntry::Kind::Separator) return with_widget ? gtk_separator_menu_item_new() : nullptr;
  // Called once per connection, so the item's signal and the key's closure hold separate actions.
  auto make_action = [&] { return new MenuAction{record.shell, record.label, entry.kind, entry.id}; };
  GtkWidget* item = nullptr;
  if (with_widget) {
    item = gtk_menu_item_new_with_label(entry.label.c_str());
    g_signal_connect_data(item, "activate", G_CALLBACK(guarded_entry<on_activate>), make_action(), free_action,
                          GConnectFlags(0));
  }
  if (std::optional<Keys> keys = keys_for(entry.accelerator)) {
    GClosure* closure = g_cclosure_new(G_CALLBACK(guarded_entry<on_accel_activate>), make_action(), free_action);
    gtk_accel_group_connect(record.accel_group, keys->keyval, keys->modifiers, GTK_ACCEL_VISIBLE, closure);
    // The label made by gtk_menu_item_new_with_label is a GtkAccelLabel, so the keys show beside
    // the entry's text.
    if (item) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), keys->keyval,
                                        keys->modifiers);
  }
  return item;
}

void detach_menu(WindowRecord& record) {
  // A null group means no menu is attached yet. Removing the group from the window drops the
  // window's reference, which attach_menu made the only one.
  if (!record.accel_group) return;
  gtk_window_remove_accel_group(record.window, record.accel_group);
  record.accel_group = nullptr;
  if (auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(record.window), bar_key))) {
    gtk_widget_destroy(bar);
    g_object_set_data(G_OBJECT(record.window), bar_key, nullptr);
  }
}

// A WindowSpec's size is the web view's inner size, so the window grows by the bar's
// height. A fixed-size window follows its content by itself.
void make_room_for(WindowRecord& record, GtkWidget* bar) {
  // For example, an unmapped window with a default size of 800x600 and a 24-pixel bar gets
  // 800x624. A default height of 0 or less means no default is set, so it is left alone.
  if (!gtk_window_get_resizable(record.window)) return;
  int width = 0, height = 0, bar_height = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
  if (gtk_widget_get_mapped(GTK_WIDGET(record.window))) {
    gtk_window_get_size(record.window, &width, &height);
    gtk_window_resize(record.window, width, height + bar_height);
    return;
  }
  gtk_window_get_default_size(record.window, &width, &height);
  if (height > 0) gtk_window_set_default_size(record.window, width, height + bar_height);
}

}  // namespace

void attach_menu(WindowRecord& record, const MenuBar& menu) {
  detach_menu(record);
  record.accel_group = gtk_accel_group_new();
  gtk_window_add_accel_group(record.window, record.accel_group);
  g_object_unref(record.accel_group);  // the window holds it

  // Undecorated windows get no bar or lists: build_entry then returns null for every entry, so
  // nothing is appended to the null list and only keys are connected.
  const bool visible_bar = gtk_window_get_decorated(record.window);
  GtkWidget* bar = visible_bar ? gtk_menu_bar_new() : nullptr;
  for (const Submenu& submenu : menu) {
    GtkWidget* list = visible_bar ? gtk_menu_new() : nullptr;
    if (list) gtk_menu_set_accel_group(GTK_MENU(list), record.accel_group);
    for (const MenuEntry& entry : submenu.entries)
      if (GtkWidget* item = build_entry(record, entry, visible_bar))
        gtk_menu_shell_append(GTK_MENU_SHELL(list), item);
    if (!bar) continue;
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  if (!bar) return;
  gtk_box_pack_start(GTK_BOX(record.layout), bar, FALSE, FALSE, 0);
  // Packing appends the bar after the view already in the layout; moving it to index 0 puts it on
  // top.
  gtk_box_reorder_child(GTK_BOX(record.layout), bar, 0);
  g_object_set_data(G_OBJECT(record.window), bar_key, bar);
  gtk_widget_show_all(bar);
  // Runs after the bar is packed and shown, so its preferred height includes its items.
  make_room_for(record, bar);
}

}  // namespace velkor::gtk
