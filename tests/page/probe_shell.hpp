#pragma once
// The start of a page probe: a real GtkShell on the program's own pages, with the probe's
// handlers and a time limit after which `on_limit` judges what has come. Needs an X display.
#include <gtk/gtk.h>

#include <cstdio>

#include "config/app_context.hpp"
#include "config/page_store.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/local_scheme.hpp"
#include "platform/gtk/main_thread.hpp"

namespace velkor {

// Ends the process: 2 without a display, else the shell's exit code.
inline int run_probe_shell(Handlers handlers, unsigned limit_s, void (*on_limit)(gtk::GtkShell&)) {
  gtk::mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  ShellSetup shell_setup{build_app_context(PageStore(builtin_pages())), std::move(handlers), StateRegistry{},
                         "0123456789abcdef0123456789abcdef"};
  auto* shell = new gtk::GtkShell(std::move(shell_setup));
  gtk::register_local_scheme(shell->context().pages);
  static void (*limit_reached)(gtk::GtkShell&) = on_limit;
  g_timeout_add_seconds(
      limit_s,
      [](gpointer data) -> gboolean {
        limit_reached(*static_cast<gtk::GtkShell*>(data));
        return G_SOURCE_REMOVE;
      },
      shell);
  shell->run();
}

// A probe whose only handler is its setup step.
inline int run_setup_probe(std::optional<std::string> (*setup)(Shell&), unsigned limit_s,
                           void (*on_limit)(gtk::GtkShell&)) {
  Handlers handlers;
  handlers.setup = setup;
  return run_probe_shell(std::move(handlers), limit_s, on_limit);
}

}  // namespace velkor
