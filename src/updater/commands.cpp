#include "updater/commands.hpp"

#include <mutex>

#include "config/constants.hpp"
#include "shell/quit.hpp"
#include "state/app_state.hpp"

namespace velkor {
namespace {

Json failure(std::string message) { return {{"ok", false}, {"error", std::move(message)}}; }

std::string download_page_url() { return std::string(site_url) + "/download"; }

}  // namespace

Json download_update(Shell& shell) {
  AppState& state = shell.state<AppState>();
  std::lock_guard lock(state.update_lock);
  UpdateState& update = state.update;
  if (update.downloaded && update.installer_path) return {{"ok", true}, {"ready", true}};
  if (update.downloading) return {{"ok", true}, {"downloading", true}};
  // Nothing records an update yet: the update checks and the download come with the
  // updater, and until then there is never anything to download.
  return failure("没有可用的更新信息");
}

Json install_update(Shell&) {
  // Only a finished download records an installer, and the download comes with the
  // updater; until then no call finds one, and the hand-off lands with the download.
  return failure("安装包尚未下载完成");
}

Json quit_for_update(Shell& shell) {
  exit_program(shell);
  return nullptr;
}

Json open_download_page(Shell& shell) {
  shell.open_with_system(download_page_url());
  return nullptr;
}

}  // namespace velkor
