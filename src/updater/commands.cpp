/*
 * Implements the updater's install, quit and download-page commands. install_update reads the
 * installer path under update_lock, then opens and checks the file outside the lock. It marks
 * installing, so that closing the update window is no longer stopped, and starts the detached
 * hand-off with the held descriptor. Only then does it mark handed_off and exit after a delay on
 * another thread.
 */
#include "updater/commands.hpp"

#include <filesystem>
#include <mutex>

#include "config/constants.hpp"
#include "platform/posix/files.hpp"
#include "shell/quit.hpp"
#include "state/app_state.hpp"
#include "updater/bridge.hpp"
#include "updater/handoff_linux.hpp"
#include "updater/update_files.hpp"

namespace velkor {

std::string download_page_url() { return std::string(site_url) + "/download"; }

Json install_update(Shell& shell) {
  AppState& state = shell.state<AppState>();
  std::optional<std::filesystem::path> installer;
  {
    std::lock_guard lock(state.update_lock);
    // One installer at a time: a second one beside the first would fight over the folder.
    if (state.update.handed_off) return {{"ok", true}};
    installer = state.update.installer_path;
  }
  // Held open from the check to the hand-off: the file checked is the file that runs.
  const std::optional<posix::Descriptor> held =
      installer ? open_own_installer(shell.own_temp_dir(), *installer) : std::nullopt;
  // A missing path and a failed check give the same answer, and installing stays false.
  if (!held) return failed_answer("安装包尚未下载完成");
  {
    std::lock_guard lock(state.update_lock);
    state.update.installing = true;
  }
  emit_to_update(shell, "upd:installing", Json::object());

  const std::filesystem::path program = shell.executable_path();
  const std::filesystem::path folder = program.parent_path();
  // The probe decides whether the Linux script runs the installer through the elevating program.
  const bool writable = posix::can_create_file(folder / ".velkor-write-test");
  if (!shell.start_detached(linux_handoff_command(folder, program, writable), held->get())) {
    // When the hand-off cannot start, the download page is opened instead; installing stays set.
    shell.open_with_system(download_page_url());
    return failed_answer("无法启动安装程序");
  }
  {
    std::lock_guard lock(state.update_lock);
    state.update.handed_off = true;
  }
  shell.spawn([&shell] { exit_after_install(shell); });
  return {{"ok", true}};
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
