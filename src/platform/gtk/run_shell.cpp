#include "platform/run_shell.hpp"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/hand_over_listener.hpp"
#include "platform/gtk/local_scheme.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/window_icon.hpp"
#include "util/fatal.hpp"

namespace velkor {

void run_shell(ShellSetup setup, int listen_fd) {
  using namespace gtk;
  mark_main_thread();

  // Message boxes and the system opener need nothing beyond GTK.
  if (!gtk_init_check(nullptr, nullptr)) fail("running the application failed: cannot open the display");

  // The shell lives until the process ends; the process never returns from here.
  auto* shell = new GtkShell(std::move(setup));
  register_local_scheme(shell->context().pages);
  set_default_window_icon(shell->context().icon_png);
  accept_hand_overs(listen_fd, [shell](posix::HandOver hand_over) {
    const Handlers& handlers = shell->handlers();
    if (handlers.second_instance) handlers.second_instance(*shell, hand_over.args, hand_over.cwd);
  });
  shell->run();
}

}  // namespace velkor
