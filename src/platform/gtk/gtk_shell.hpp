#pragma once
// The Shell over GTK 3 and WebKitGTK. Window work runs on the main thread; calls from
// other threads are carried there.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/gtk/window_record.hpp"
#include "platform/run_shell.hpp"
#include "platform/shell.hpp"
#include "util/task_pool.hpp"

namespace velkor::gtk {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellSetup setup);
  ~GtkShell() override;

  bool build_window(WindowSpec desc) override;
  bool has_window(std::string_view label) override;
  void window_op(std::string_view label, WindowOp op) override;
  void when_shown(std::string_view label, std::function<void()> work) override;
  void eval(std::string_view label, std::string script) override;
  void set_load_script(std::string_view label, std::string script) override;
  void set_app_menu(MenuBar menu) override;
  void emit(std::string event, Json payload) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> work) override;
  bool show_message(const MessageBox& box) override;
  bool open_with_system(const std::string& target) override;
  bool start_detached(const std::vector<std::string>& argv, int handed) override;
  void spawn(std::function<void()> task) override;
  bool submit_task(std::function<void()> task) override;
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  std::optional<std::filesystem::path> app_data_dir() override;
  std::optional<OwnTempDir> own_temp_dir() override;
  std::filesystem::path executable_path() override;

  // The GTK side; main thread only.
  const AppContext& context() const { return context_; }
  const Handlers& handlers() const { return handlers_; }
  const std::string& invocation_key() const { return key_; }
  WindowRecord* find(std::string_view label);
  std::vector<WindowRecord*> windows();
  void deliver_event(const std::string& event, const Json& payload,
                     const std::optional<std::string>& target);
  // A shown window's first page has come in (committed), or its first load failed.
  void first_load_done(const std::string& label);
  // Called from the window's "destroy" handler; the record is gone afterwards.
  void forget_window(WindowRecord& record);
  // Runs the main loop, calling the setup step at its start; ends the process with the
  // loop's exit code.
  [[noreturn]] void run();

 private:
  bool build_window_here(WindowSpec desc);
  void apply_op(WindowRecord& record, WindowOp op);
  // A window built hidden with load_after_shown_windows, while a shown one's first page has
  // yet to come in, waits with its own page and menu bar until then: its load would compete
  // with the shown window's first paint.
  void watch_first_load(WindowRecord& record);
  void hold_load(const std::string& label, const std::string& address);
  static void start_web_process(WindowRecord& record);
  void release_held(const std::string& label);
  void release_all_held();
  static int on_held_limit(void* data);  // the wait's time limit, a GLib source
  void end_loop(int code);

  AppContext context_;
  Handlers handlers_;
  std::string key_;
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
  std::optional<MenuBar> app_menu_;
  std::set<std::string, std::less<>> first_loads_;              // shown windows whose first page has not committed
  std::map<std::string, std::string, std::less<>> held_loads_;  // hidden window → the address it waits to load
  unsigned held_limit_ = 0;                                     // the timer that ends the wait regardless
  int exit_code_ = 0;
  bool loop_ending_ = false;
  TaskPool tasks_{TaskPool::Options{}};
};

}  // namespace velkor::gtk
