#include "wiring/menu_commands.hpp"

#include <string>

#include "config/constants.hpp"
#include "shell/menu.hpp"
#include "shell/quit.hpp"
#include "updater/checks.hpp"

namespace velkor {
namespace {

struct MenuCommand {
  std::string_view id;
  void (*run)(Shell&);
};

const MenuCommand menu_commands[] = {
    {"nav-home", [](Shell& s) { navigate_main_to(s, ""); }},
    // Not history.back() as page script: a page could replace it with a function of its own.
    {"nav-back", [](Shell& s) { s.window_op("main", WindowOp::GoBack); }},
    {"nav-forward", [](Shell& s) { s.window_op("main", WindowOp::GoForward); }},
    // Not location.reload() as page script: on the window's page for an unreachable address,
    // whose document is about:blank, that loads an empty page in place of the address.
    {"nav-reload", [](Shell& s) { s.window_op("main", WindowOp::Reload); }},
    {"nav-hot", [](Shell& s) { navigate_main_to(s, "/?mode=gene"); }},
    {"nav-blog", [](Shell& s) { navigate_main_to(s, "/?mode=phenotype"); }},
    {"nav-topics", [](Shell& s) { navigate_main_to(s, "/?mode=topics"); }},
    {"nav-quit", [](Shell& s) { request_quit(s); }},
    {"view-zoom-in", [](Shell& s) { step_zoom(s, 0.1); }},
    {"view-zoom-out", [](Shell& s) { step_zoom(s, -0.1); }},
    {"view-zoom-reset", [](Shell& s) { reset_zoom(s); }},
    {"help-update", [](Shell& s) { s.spawn([&s] { manual_update_check(s); }); }},
    {"help-about",
     [](Shell& s) { s.spawn([&s, text = about_text()] { show_message(s, "关于 Velkor", text); }); }},
    {"help-site", [](Shell& s) { s.open_with_system(std::string(site_url)); }},
    {"help-coop", [](Shell& s) { s.open_with_system(std::string(main_site_url)); }},
};

}  // namespace

void handle_menu_command(Shell& shell, std::string_view id) {
  for (const MenuCommand& command : menu_commands)
    if (command.id == id) return command.run(shell);
}

}  // namespace velkor
