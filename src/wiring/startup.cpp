/*
 * Builds everything the shell needs before it runs: a random invocation key, the state registry
 * with AppState and the update source, the handler table, and the app context. The context is
 * built on a separate thread with a larger stack, which the caller joins.
 */
#include "wiring/startup.hpp"

#include <pthread.h>

#include <fstream>
#include <memory>

#include "shell/quit.hpp"
#include "shell/windows.hpp"
#include "state/app_state.hpp"
#include "updater/update_info.hpp"
#include "updater/update_source.hpp"
#include "util/fatal.hpp"
#include "wiring/commands.hpp"
#include "wiring/menu_commands.hpp"
#include "wiring/setup.hpp"

namespace velkor {

// Each byte becomes two lowercase hex digits, high nibble first, so 0xa7 gives "a7".
std::string make_invocation_key() {
  unsigned char bytes[16];
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes))
    fatal("reading the system's random source failed");
  static const char digits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

// Connects each of the shell's hooks to the function of this program that answers it.
Handlers program_handlers() {
  Handlers handlers;
  handlers.second_instance = on_second_instance;
  handlers.setup = setup_windows_and_menu;
  handlers.menu_command = handle_menu_command;
  handlers.window_event = handle_window_event;
  handlers.command = dispatch_command;
  return handlers;
}

// job lives in this frame. The join before return keeps it alive for the thread's whole run, and
// the context is read only after the join.
AppContext build_app_context_on_own_thread(PageStore pages) {
  struct Job {
    PageStore pages;
    std::optional<AppContext> context;
  } job{std::move(pages), std::nullopt};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 8 * 1024 * 1024 bytes, 8388608.
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        auto* given = static_cast<Job*>(arg);
        guarded([given] { given->context.emplace(build_app_context(std::move(given->pages))); });
        return nullptr;
      },
      &job);
  // A created thread does not depend on the attributes object afterwards, so it can go right after
  // pthread_create.
  pthread_attr_destroy(&attributes);
  if (rc != 0) thread_not_started("creating a thread with an 8 MiB stack failed", rc);
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

// The context is built last, after the key, states and handlers.
ShellSetup assemble_application(std::chrono::steady_clock::time_point started) {
  std::string key = make_invocation_key();
  StateRegistry states;
  states.add(std::make_unique<AppState>(started));
  states.add(std::make_unique<UpdateSource>(UpdateSource{[] { return fetch_update_info(); }}));
  Handlers handlers = program_handlers();
  AppContext context = build_app_context_on_own_thread(PageStore(builtin_pages()));
  return ShellSetup{std::move(context), std::move(handlers), std::move(states), std::move(key)};
}

}  // namespace velkor
