#include "platform/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gtk/load_script.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/menu_builder.hpp"
#include "platform/gtk/message_box.hpp"
#include "platform/gtk/page_events.hpp"
#include "platform/gtk/system_opener.hpp"
#include "platform/gtk/window_builder.hpp"
#include "platform/gtk/window_staging.hpp"
#include "platform/posix/detached_process.hpp"
#include "platform/posix/user_dirs.hpp"
#include "util/fatal.hpp"

namespace velkor::gtk {

GtkShell::GtkShell(ShellSetup setup)
    : Shell(std::move(setup.states)),
      context_(std::move(setup.context)),
      handlers_(std::move(setup.handlers)),
      key_(std::move(setup.invocation_key)) {}

GtkShell::~GtkShell() = default;

bool GtkShell::build_window(WindowSpec desc) {
  return call_on_main<bool>([this, desc = std::move(desc)]() mutable {
    return build_window_here(std::move(desc));
  });
}

bool GtkShell::build_window_here(WindowSpec desc) {
  if (desc.label.empty() || windows_.count(desc.label)) return false;
  const std::string address = content_address(desc.content);
  const bool visible = desc.visible;
  const bool waits = desc.load_after_shown_windows && !visible;
  std::unique_ptr<WindowRecord> record = create_window(*this, std::move(desc));
  if (!record) return false;
  WindowRecord& ref = *record;
  windows_.emplace(ref.label, std::move(record));
  if (waits && !first_loads_.empty()) {
    hold_load(ref.label, address);
    start_web_process(ref);
    return true;
  }
  if (visible) watch_first_load(ref);
  if (app_menu_) attach_menu(ref, *app_menu_);
  // Loaded once the window is registered, so that its first load events find it.
  webkit_web_view_load_uri(ref.view, address.c_str());
  return true;
}

namespace {

// Bounds the wait of a hidden window for a shown window's first load that never ends.
constexpr guint held_load_limit_ms = 2000;

// A shown window's first page has committed once its web process runs and its document is in:
// a hidden window's load from then on no longer holds up its first paint, and going out then
// rather than at its load's end puts a distant site's request some 60 ms earlier.
void on_first_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  auto& record = *static_cast<WindowRecord*>(data);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(guarded_entry<on_first_load_changed>),
                                       &record);
  record.shell->first_load_done(record.label);
}

}  // namespace

// A view starts its web process with its first load, and a process of its own takes some
// 100 ms to start: a held load's process starts at once, with a script and no load, so that
// the load goes out as soon as it is released. Its first page takes that process over.
void GtkShell::start_web_process(WindowRecord& record) {
  webkit_web_view_evaluate_javascript(record.view, "0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int GtkShell::on_held_limit(void* data) {
  auto* shell = static_cast<GtkShell*>(data);
  shell->held_limit_ = 0;
  shell->release_all_held();
  return G_SOURCE_REMOVE;
}

void GtkShell::hold_load(const std::string& label, const std::string& address) {
  held_loads_.emplace(label, address);
  if (!held_limit_) held_limit_ = g_timeout_add(held_load_limit_ms, guarded_entry<on_held_limit>, this);
}

void GtkShell::watch_first_load(WindowRecord& record) {
  first_loads_.insert(record.label);
  // A load that fails before it commits ends with "load-changed" FINISHED.
  g_signal_connect(record.view, "load-changed", G_CALLBACK(guarded_entry<on_first_load_changed>), &record);
}

void GtkShell::first_load_done(const std::string& label) {
  if (first_loads_.erase(label) && first_loads_.empty()) release_all_held();
}

void GtkShell::release_all_held() {
  if (held_limit_) g_source_remove(held_limit_);
  held_limit_ = 0;
  first_loads_.clear();
  if (loop_ending_) return;  // nothing more is loaded while the windows are taken down
  while (!held_loads_.empty()) release_held(held_loads_.begin()->first);
}

void GtkShell::release_held(const std::string& label) {
  auto node = held_loads_.extract(label);
  if (node.empty()) return;
  WindowRecord* record = find(label);
  if (!record) return;
  if (app_menu_) attach_menu(*record, *app_menu_);
  webkit_web_view_load_uri(record->view, node.mapped().c_str());
}

void GtkShell::when_shown(std::string_view label, std::function<void()> work) {
  run_on_main([this, label = std::string(label), work = std::move(work)]() mutable {
    if (WindowRecord* record = find(label))
      gtk::when_shown(*record, std::move(work));
    else
      work();
  });
}

bool GtkShell::has_window(std::string_view label) {
  return call_on_main<bool>([this, label = std::string(label)] { return find(label) != nullptr; });
}

WindowRecord* GtkShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<WindowRecord*> GtkShell::windows() {
  std::vector<WindowRecord*> out;
  for (auto& [label, record] : windows_) out.push_back(record.get());
  return out;
}

void GtkShell::window_op(std::string_view label, WindowOp op) {
  run_on_main([this, label = std::string(label), op] {
    if (WindowRecord* record = find(label)) apply_op(*record, op);
  });
}

void GtkShell::apply_op(WindowRecord& record, WindowOp op) {
  switch (op) {
    case WindowOp::Show:
      release_held(record.label);  // shown, it waits no longer
      show_window(record, false);
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(record.window);
      break;
    case WindowOp::Focus:
      release_held(record.label);
      show_window(record, true);
      break;
    case WindowOp::Hide:
      hide_window(record);
      break;
    case WindowOp::Close:
      // A close request: "delete-event" asks the window-event handler, which may keep it.
      gtk_window_close(record.window);
      break;
    case WindowOp::Destroy:
      gtk_widget_destroy(GTK_WIDGET(record.window));
      break;
    case WindowOp::ToggleFullscreen:
      if (record.fullscreen)
        gtk_window_unfullscreen(record.window);
      else
        gtk_window_fullscreen(record.window);
      break;
    case WindowOp::GoBack:
      webkit_web_view_go_back(record.view);
      break;
    case WindowOp::GoForward:
      webkit_web_view_go_forward(record.view);
      break;
    case WindowOp::Reload:
      webkit_web_view_reload(record.view);
      break;
  }
}

void GtkShell::eval(std::string_view label, std::string script) {
  run_on_main([this, label = std::string(label), script = std::move(script)] {
    if (WindowRecord* record = find(label))
      webkit_web_view_evaluate_javascript(record->view, script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  });
}

void GtkShell::set_load_script(std::string_view label, std::string script) {
  run_on_main([this, label = std::string(label), script = std::move(script)] {
    if (WindowRecord* record = find(label)) replace_load_script(*record, script);
  });
}

void GtkShell::set_app_menu(MenuBar menu) {
  run_on_main([this, menu = std::move(menu)]() mutable {
    app_menu_ = std::move(menu);
    for (auto& [label, record] : windows_)
      if (!held_loads_.count(label)) attach_menu(*record, *app_menu_);
  });
}

void GtkShell::emit(std::string event, Json payload) {
  run_on_main([this, event = std::move(event), payload = std::move(payload)] {
    deliver_event(event, payload, std::nullopt);
  });
}

void GtkShell::deliver_event(const std::string& event, const Json& payload,
                             const std::optional<std::string>& target) {
  for (auto& [label, record] : windows_)
    if (!target || *target == label) deliver_to_listeners(*record, event, payload);
}

void GtkShell::exit(int code) {
  // Always through the queue, also on the main thread: the caller goes on to its end.
  post_to_main([this, code] { end_loop(code); });
}

void GtkShell::end_loop(int code) {
  if (loop_ending_) return;
  loop_ending_ = true;
  exit_code_ = code;
  gtk_main_quit();
}

void GtkShell::run_on_main(std::function<void()> work) {
  if (on_main_thread())
    work();
  else
    post_to_main(std::move(work));
}

bool GtkShell::show_message(const MessageBox& box) {
  return show_message_box(box, context_.config.product_name);
}

bool GtkShell::open_with_system(const std::string& target) { return open_with_default_handler(target); }

bool GtkShell::start_detached(const std::vector<std::string>& argv, int handed) {
  return posix::start_detached(argv, handed);
}

void GtkShell::spawn(std::function<void()> task) { start_task_thread(std::move(task)); }

bool GtkShell::submit_task(std::function<void()> task) { return tasks_.submit(std::move(task)); }

std::chrono::steady_clock::time_point GtkShell::now() { return std::chrono::steady_clock::now(); }

void GtkShell::sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

std::optional<std::filesystem::path> GtkShell::app_data_dir() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / context_.config.identifier;
}

// Windows gives each user a temporary folder of their own; here that is the application's
// folder in the user's cache, on disk like Windows' (an installer can be large for the
// memory-backed $XDG_RUNTIME_DIR).
std::optional<OwnTempDir> GtkShell::own_temp_dir() {
  const std::optional<std::filesystem::path> cache = posix::user_cache_dir();
  if (!cache) return std::nullopt;
  return OwnTempDir{*cache, context_.config.identifier};
}

std::filesystem::path GtkShell::executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

void GtkShell::forget_window(WindowRecord& record) {
  const std::string label = record.label;
  std::vector<std::function<void()>> waiting = end_staging(record);
  auto node = windows_.extract(label);
  held_loads_.erase(label);
  first_load_done(label);
  if (!loop_ending_) {
    WindowEvent event{label, WindowEventKind::Destroyed};
    if (handlers_.window_event) handlers_.window_event(*this, event);
    for (auto& work : waiting) work();  // the window will not come: nothing waits for it
  }
  // The last window gone ends the run with code 0, unless an exit is already under way.
  if (windows_.empty() && !loop_ending_) end_loop(0);
}

void GtkShell::run() {
  post_to_main([this] {
    if (!handlers_.setup) return;
    if (std::optional<std::string> error = handlers_.setup(*this))
      fatal("application setup failed: " + *error);
  });
  gtk_main();
  // Taking the windows down ends their web processes; nothing else needs tearing down.
  loop_ending_ = true;
  for (WindowRecord* record : windows()) gtk_widget_destroy(GTK_WIDGET(record->window));
  std::fflush(nullptr);
  std::_Exit(exit_code_);
}

}  // namespace velkor::gtk
