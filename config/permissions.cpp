/*
 * Builds and queries the page-operation permission tables. Each compiled-in group expands to
 * allowed keys "plugin:<group>|<operation>". Each key is granted to local pages in the windows
 * "main", "splash" and "update". A query refuses on any denied match before looking for an allowed
 * one. Labels and remote URLs are matched as fnmatch globs with no flags.
 */
#include "config/permissions.hpp"

#include <fnmatch.h>

#include <initializer_list>

namespace velkor {
namespace {

// One group expands to one allowed key per operation, prefixed by the group name.
struct Group {
  std::string_view name;
  std::initializer_list<std::string_view> operations;
};

// The shell's core default sets: what local pages of the program's windows may call.
const Group granted_groups[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

// fnmatch needs NUL-terminated text, hence the copy. An empty pattern list matches nothing.
bool matches_any(const std::vector<std::string>& patterns, std::string_view label) {
  const std::string text(label);
  for (const std::string& pattern : patterns)
    if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
  return false;
}

// The origin must be equal. Only a remote entry also checks the page URL against its pattern. A
// label match on either the webview or the window then suffices.
bool entry_matches(const PermissionEntry& entry, std::string_view window_label,
                   std::string_view webview_label, Origin origin, std::string_view page_url) {
  if (entry.origin != origin) return false;
  if (origin == Origin::Remote) {
    const std::string url(page_url);
    if (fnmatch(entry.remote_url_pattern.c_str(), url.c_str(), 0) != 0) return false;
  }
  return matches_any(entry.webview_patterns, webview_label) ||
         matches_any(entry.window_patterns, window_label);
}

bool any_entry_matches(const std::map<std::string, std::vector<PermissionEntry>, std::less<>>& table,
                       std::string_view operation, std::string_view window_label,
                       std::string_view webview_label, Origin origin, std::string_view page_url) {
  // The transparent comparator lets the string_view key be looked up without building a
  // std::string. An operation absent from the table matches nothing, so an unlisted operation is
  // never permitted.
  auto it = table.find(operation);
  if (it == table.end()) return false;
  for (const PermissionEntry& entry : it->second)
    if (entry_matches(entry, window_label, webview_label, origin, page_url)) return true;
  return false;
}

}  // namespace

bool PermissionTables::permits(std::string_view operation, std::string_view window_label,
                               std::string_view webview_label, Origin origin,
                               std::string_view page_url) const {
  // Denial wins: an operation matched in both tables is refused.
  if (any_entry_matches(denied, operation, window_label, webview_label, origin, page_url))
    return false;
  return any_entry_matches(allowed, operation, window_label, webview_label, origin, page_url);
}

PermissionTables make_permission_tables() {
  // Origin Local, no remote pattern, the three window labels as glob patterns without wildcards,
  // and no webview patterns. Only an exact window label grants access.
  const PermissionEntry local_windows{Origin::Local, {}, {"main", "splash", "update"}, {}};
  PermissionTables tables;
  for (const Group& group : granted_groups)
    for (std::string_view operation : group.operations)
      tables.allowed["plugin:" + std::string(group.name) + "|" + std::string(operation)] = {
          local_windows};
  return tables;
}

}  // namespace velkor
