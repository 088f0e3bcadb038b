// A main window hidden on request (as the manual update check hides it) stays unmapped when its
// page loads again: only a request to show maps it, unseen or not. Ends 0 when that holds.
// Needs an X display.
#include <gtk/gtk.h>

#include <cstdio>

#include "probe_shell.hpp"
#include "shell/windows.hpp"

namespace velkor {
namespace {

int painted = 0, finished_after_hide = 0;

gboolean judge(gpointer data) {
  auto& shell = *static_cast<gtk::GtkShell*>(data);
  gtk::WindowRecord* main = shell.find("main");
  const bool mapped = main && gtk_widget_get_mapped(GTK_WIDGET(main->window));
  std::printf("%s the hidden main window stays unmapped through a load of its page\n", mapped ? "FAIL" : "PASS");
  shell.exit(mapped ? 1 : 0);
  return G_SOURCE_REMOVE;
}

std::optional<std::string> setup(Shell& shell) {
  if (!shell.build_window(splash_window_spec())) return "the splash was not built";
  WindowSpec main = main_window_spec(shell, "https://gene.tamsel.example/");
  main.content = WindowContent::local_page("update.html");  // no site here: a local page
  main.on_navigation = nullptr;
  main.on_load_failed = nullptr;
  main.on_page_load = [&shell](PageLoad event, const std::string&) {
    if (event == PageLoad::Painted && painted++ == 0) {
      shell.window_op("main", WindowOp::Hide);
      shell.window_op("main", WindowOp::Reload);
    } else if (event == PageLoad::Finished && painted && finished_after_hide++ == 0) {
      // Time enough for the reloaded page to be mapped unseen and drawn, were it to be.
      g_timeout_add(1500, judge, &static_cast<gtk::GtkShell&>(shell));
    }
  };
  if (!shell.build_window(std::move(main))) return "the main window was not built";
  return std::nullopt;
}

}  // namespace
}  // namespace velkor

int main() {
  using namespace velkor;
  return run_setup_probe(velkor::setup, 60, [](gtk::GtkShell&) {
    std::printf("FAIL: the main window's loads did not come within 60 s\n");
    std::_Exit(1);
  });
}
