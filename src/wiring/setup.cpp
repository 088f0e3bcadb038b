#include "wiring/setup.hpp"

#include "config/constants.hpp"
#include "shell/menu.hpp"
#include "shell/windows.hpp"
#include "updater/bridge.hpp"
#include "updater/checks.hpp"
#include "util/fatal.hpp"

namespace velkor {

std::optional<std::string> setup_windows_and_menu(Shell& shell) {
  // A splash that cannot be built is no reason to stop: the hand-over shows the main window.
  shell.build_window(splash_window_spec());

  auto site = parse_url(site_url);
  if (!site) fatal("站点地址无效");
  WindowSpec main = main_window_spec(shell, site->text);
  add_update_shim(main);
  if (!shell.build_window(std::move(main))) return "the main window could not be built";

  shell.set_app_menu(menu_bar());

  shell.spawn([&shell] { startup_update_check(shell); });
  return std::nullopt;
}

}  // namespace velkor
