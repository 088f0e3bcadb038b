#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <thread>

#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> work) {
  // One priority for every post keeps the posts of one thread in their order; HIGH_IDLE
  // runs them ahead of redraws so that replies and window work are not held back.
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, guarded_entry<run_posted>, new std::function<void()>(std::move(work)),
                  delete_posted);
}

}  // namespace velkor::gtk
