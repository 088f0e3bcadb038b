#include "updater/checks.hpp"

#include <mutex>

#include "config/constants.hpp"
#include "shell/menu.hpp"
#include "shell/windows.hpp"
#include "state/app_state.hpp"
#include "updater/update_source.hpp"
#include "updater/update_window.hpp"
#include "updater/version.hpp"

namespace velkor {
namespace {

// The published update when it names a newer version than the running one.
std::optional<UpdateInfo> newer_update(Expected<UpdateInfo> published) {
  if (!published || compare_versions(published->version) != std::strong_ordering::greater) return std::nullopt;
  return std::move(published).value();
}

}  // namespace

std::string up_to_date_text() { return "当前已是最新版本（v" + std::string(app_version) + "）"; }

void startup_update_check(Shell& shell) {
  if (auto update = newer_update(shell.state<UpdateSource>().fetch())) {
    AppState& state = shell.state<AppState>();
    {
      std::lock_guard lock(state.update_lock);
      state.update.info = std::move(*update);
    }
    shell.run_on_main([&shell] { show_forced_update(shell); });
    return;
  }
  // A failed fetch or no newer version: nothing is shown, and the splash gives way when
  // the site loads or when the fallback runs out. Every task has a plain thread of its
  // own here, so the fallback's sleep holds no one else up.
  shell.spawn([&shell] { splash_fallback_timer(shell); });
}

void manual_update_check(Shell& shell) {
  auto published = shell.state<UpdateSource>().fetch();
  if (!published) return show_message(shell, std::string(update_check_title), std::string(update_check_failed));
  auto update = newer_update(std::move(published));
  if (!update) return show_message(shell, std::string(update_check_title), up_to_date_text());
  AppState& state = shell.state<AppState>();
  {
    std::lock_guard lock(state.update_lock);
    state.update.info = std::move(*update);
    // An installer downloaded for an earlier update is forgotten: it is downloaded again.
    state.update.downloaded = false;
    state.update.installer_path.reset();
  }
  begin_splash_handover(shell);
  focus_main_window(shell);
  // Kept alive with its page, only hidden: the update window is all the user sees. It goes
  // as the update window comes into sight, so that the screen is never without either.
  shell.run_on_main([&shell] {
    show_update_window_task(shell);
    shell.when_shown("update", [&shell] { shell.window_op("main", WindowOp::Hide); });
  });
}

void show_forced_update(Shell& shell) {
  open_update_window(shell);
  // Destroyed, not closed: the quit protocol would ask about a window that has to go. The
  // main window is not in sight yet; the splash stays until the update window is. Both go
  // also when the update window could not be built.
  shell.window_op("main", WindowOp::Destroy);
  shell.when_shown("update", [&shell] { shell.window_op("splash", WindowOp::Close); });
}

void show_update_window_task(Shell& shell) { open_update_window(shell); }

}  // namespace velkor
