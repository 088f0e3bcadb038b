/*
 * Builds the main menu and carries out its actions on the main window: navigation runs a location
 * script and zoom runs a style script. step_zoom and reset_zoom update the shared AppState zoom
 * under its lock, then show the factor on the current page and set it as the load script for later
 * documents.
 */
#include "shell/menu.hpp"

#include <charconv>
#include <mutex>

#include "config/constants.hpp"
#include "state/app_state.hpp"

namespace velkor {

MenuBar menu_bar() {
  using E = MenuEntry;
  return {
      {"导航",
       {E::item("nav-home", "首页", "Alt+Home"), E::item("nav-back", "返回", "Alt+Left"),
        E::item("nav-forward", "前进", "Alt+Right"), E::item("nav-reload", "刷新", "F5"),
        E::separator(), E::item("nav-hot", "查基因"), E::item("nav-blog", "查表型"),
        E::item("nav-topics", "查课题"), E::separator(), E::item("nav-quit", "退出", "CmdOrCtrl+Q")}},
      {"视图",
       {E::item("view-zoom-in", "放大"), E::item("view-zoom-out", "缩小"),
        E::item("view-zoom-reset", "重置缩放"), E::separator(), E::fullscreen("全屏切换")}},
      {"帮助",
       {E::item("help-update", "检查更新"), E::separator(),
        E::item("help-about", "关于 Velkor"), E::item("help-site", "打开检索首页"),
        E::item("help-coop", "岚墨主站")}},
  };
}

void navigate_main_to(Shell& shell, std::string_view path) {
  // The addresses are built-in constants and fixed paths, so nothing needs escaping.
  eval_in_main_window(shell, "location.href = '" + std::string(site_url) + std::string(path) + "'");
}

void eval_in_main_window(Shell& shell, std::string script) {
  shell.eval("main", std::move(script));
}

std::string format_zoom(double value) {
  char buffer[64];
  // Fixed notation keeps the factor a plain decimal such as "1.5"; a failed conversion falls back
  // to "1", so the script never gets an empty value.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : "1";
}

std::string zoom_script(double value) {
  return "document.documentElement.style.zoom = '" + format_zoom(value) + "'";
}

namespace {

// The page shows the factor now, and every later document of the main window starts
// with it, before its first paint; at 1 a new document needs no script.
void show_zoom(Shell& shell, double value) {
  eval_in_main_window(shell, zoom_script(value));
  shell.set_load_script("main", value == 1.0 ? std::string() : zoom_script(value));
}

}  // namespace

void step_zoom(Shell& shell, double step) {
  AppState& state = shell.state<AppState>();
  std::lock_guard lock(state.zoom_lock);
  // Clamped to 0.5 to 3.0 after adding: at 2.9 a step of 0.25 gives 3.15, which is stored as 3.0.
  double v = step + state.zoom;
  v = 0.5 > v ? 0.5 : v;
  v = 3.0 < v ? 3.0 : v;
  state.zoom = v;
  // show_zoom runs while the lock is held, so two steps show their factors in the order they were
  // stored.
  show_zoom(shell, v);
}

void reset_zoom(Shell& shell) {
  AppState& state = shell.state<AppState>();
  {
    std::lock_guard lock(state.zoom_lock);
    state.zoom = 1.0;
  }
  show_zoom(shell, 1.0);
}

std::string about_text() {
  return "Velkor v" + std::string(app_version) + "\n\n基因 · 表型 · 课题一站式免费检索。\n\n站点：" +
         std::string(site_url) + "\n" + std::string(maker_name);
}

void show_message(Shell& shell, const std::string& title, const std::string& text) {
  shell.show_message(MessageBox{title, text, std::nullopt});
}

}  // namespace velkor
