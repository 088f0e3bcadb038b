#include "updater/update_window.hpp"

#include <mutex>

#include "config/constants.hpp"
#include "state/app_state.hpp"
#include "updater/bridge.hpp"

namespace velkor {
namespace {

void send_init(Shell& shell) { emit_to_update(shell, "upd:init", update_init_payload(shell)); }

void present_update_window(Shell& shell) {
  shell.window_op("update", WindowOp::Show);
  shell.window_op("update", WindowOp::Focus);
}

}  // namespace

WindowSpec update_window_spec(Shell& shell) {
  WindowSpec desc;
  desc.label = "update";
  desc.content = WindowContent::local_page("update.html");
  desc.title = "Velkor · 发现新版本";
  desc.inner_size = {540, 580};
  desc.resizable = false;
  desc.maximizable = false;
  desc.visible = false;
  desc.paint_before_shown = true;  // in sight only with its data drawn, never its placeholders
  add_update_shim(desc);
  // The recorded update, for the page to show from its first frame: never its placeholders.
  desc.init_scripts.push_back("window.__velkorUpdateInit = " + update_init_payload(shell).dump() + ";");
  desc.on_page_load = [&shell](PageLoad event, const std::string&) { on_update_page_load(shell, event); };
  return desc;
}

void open_update_window(Shell& shell) {
  if (!shell.has_window("update")) {
    shell.build_window(update_window_spec(shell));
    return;
  }
  send_init(shell);
  present_update_window(shell);
}

// The page's data goes to it as its load ends; the window comes into sight once the page has
// drawn it.
void on_update_page_load(Shell& shell, PageLoad event) {
  if (event == PageLoad::Finished) send_init(shell);
  if (event == PageLoad::Painted) present_update_window(shell);
}

Json update_init_payload(Shell& shell) {
  AppState& state = shell.state<AppState>();
  std::lock_guard lock(state.update_lock);
  const std::optional<UpdateInfo>& info = state.update.info;
  if (!info) return Json::object();
  return {{"current", std::string(app_version)},
          {"version", info->version},
          {"notes", info->notes},
          {"size", info->file_size}};
}

}  // namespace velkor
