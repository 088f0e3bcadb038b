/*
 * Shows a message dialog on the main loop and blocks the calling thread until the dialog is
 * answered or destroyed. show_message_box heap-allocates a Waiting, posts present to the main
 * thread and waits on its future. The response handler settles it and destroys the dialog; the
 * destroy handler settles it with false if it is still open and deletes it.
 */
#include "platform/gtk/message_box.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <future>
#include <memory>

#include "platform/gtk/main_thread.hpp"
#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

struct Waiting {
  std::promise<bool> answer;
  // Both response and destroy settle the promise; this flag stops the second set_value, which
  // would throw.
  bool answered = false;
};

void settle(Waiting& waiting, bool value) {
  if (waiting.answered) return;
  waiting.answered = true;
  waiting.answer.set_value(value);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // Only the first button (ACCEPT) or OK count as yes; closing the window or the second button
  // gives false.
  settle(*static_cast<Waiting*>(data), response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A box taken down without an answer (the run ends) refuses.
void on_destroy(GtkWidget*, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  settle(*waiting, false);
  // Destroy comes after any response, so the Waiting is freed only here, once nothing else uses
  // it.
  delete waiting;
}

void present(const MessageBox& box, const std::string& default_title, Waiting* waiting) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO,
                                             box.buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                             box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.empty() ? default_title.c_str() : box.title.c_str());
  if (box.buttons) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.buttons->first.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.buttons->second.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  } else {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(guarded_entry<on_response>), waiting);
  g_signal_connect(dialog, "destroy", G_CALLBACK(guarded_entry<on_destroy>), waiting);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

bool show_message_box(const MessageBox& box, const std::string& default_title) {
  if (on_main_thread()) {
    // Waiting here would block the loop that has to show the box, so it refuses at once.
    std::fprintf(stderr, "velkor: a blocking message box was asked for on the main thread\n");
    return false;
  }
  auto* waiting = new Waiting;
  std::future<bool> answer = waiting->answer.get_future();
  post_to_main([box, default_title, waiting] { present(box, default_title, waiting); });
  return answer.get();
}

}  // namespace velkor::gtk
